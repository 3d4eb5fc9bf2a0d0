// The page's side of the close handshake for scenarios with nothing to save: every
// "before-close" is answered by beginning the flush and, when the shell takes it, confirming at
// once. `seen` gets each lifecycle event first; `confirmed` each epoch once confirmed.
export function answerCloses(bridge, { seen = () => {}, confirmed = () => {} } = {}) {
  return bridge.listen("pexora://lifecycle", async (event) => {
    const p = event.payload || {};
    seen(p);
    if (p.event !== "before-close") return;
    if (await bridge.invoke("begin_close_flush", { epoch: p.epoch })) {
      await bridge.invoke("confirm_close", { epoch: p.epoch });
      confirmed(p.epoch);
    }
  });
}
