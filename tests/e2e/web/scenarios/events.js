// Listens to the shell's channels named in the scenario and reports each event. With
// "confirmClose", the page answers "before-close" as a page with nothing to save does.
export async function run({ bridge, report, spec }) {
  for (const channel of spec.channels || []) {
    await bridge.listen(channel, async (event) => {
      report("event", { channel, payload: event.payload });
      if (channel === "pexora://lifecycle" && window.__e2eVisible) window.__e2eVisible();
      const p = event.payload || {};
      if (spec.confirmClose && channel === "pexora://lifecycle" && p.event === "before-close") {
        const flushing = await bridge.invoke("begin_close_flush", { epoch: p.epoch });
        // A confirmed quit may end the process before the answer comes back.
        report("confirming", { epoch: p.epoch, flushing });
        await bridge.invoke("confirm_close", { epoch: p.epoch });
        report("confirmed", { epoch: p.epoch, flushing });
      }
    });
  }
  report("listening", { channels: spec.channels || [] });
  if (spec.closeWindow) {
    await bridge.invoke("window:close", {});
    report("close-asked");
  }
  // Lets the test ask the page where its window stands.
  window.__e2eVisible = async () => report("visible", { value: await bridge.invoke("window:is_visible", {}) });
}
