// The page's side of the close handshake for the close scenarios. The scenario says what the
// page holds: "unsaved" work takes "saveMs" to save, "fail" reports a failed save, and
// "silent" never answers. With "closeWindow" the page asks to close its own window.
export async function run({ bridge, report, spec }) {
  const handled = new Set();
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function flush(epoch) {
    const flushing = await bridge.invoke("begin_close_flush", { epoch });
    report("flushing", { epoch, flushing });
    if (!flushing) return;
    if (spec.unsaved) await sleep(spec.saveMs ?? 0);
    if (spec.fail) {
      await bridge.invoke("close_flush_failed", { epoch });
      report("flush-failed", { epoch });
      return;
    }
    await bridge.invoke("confirm_close", { epoch });
    report("confirmed", { epoch });
  }

  await bridge.listen("pexora://lifecycle", (event) => {
    const p = event.payload || {};
    report("lifecycle", p);
    if (p.event !== "before-close" || spec.silent || handled.has(p.epoch)) return;
    handled.add(p.epoch);
    flush(p.epoch).catch((e) => report("close-error", { epoch: p.epoch, error: String(e) }));
  });
  report("close-listening");
  if (spec.closeWindow) {
    try {
      await bridge.invoke("window:close", {});
    } catch (e) {
      report("close-error", { error: String(e) });
    }
  }
}
