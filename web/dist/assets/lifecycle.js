// The page's side of the close handshake. The page keeps no documents of its own, so
// three switches stand in for its state: unsaved work, a save that fails, and a page
// that does not answer at all. Each can also start on from the address
// (?unsaved=1&fail=1&silent=1) so a scripted run needs no clicks.

function toggle(el, id, label, on) {
  const wrap = document.createElement("label");
  const box = document.createElement("input");
  box.type = "checkbox";
  box.id = id;
  box.checked = on;
  wrap.append(box, " " + label);
  el.append(wrap, " ");
  return box;
}

export function start({ bridge, el, params }) {
  const flag = (name) => params.get(name) === "1";
  const unsaved = toggle(el, "lifecycle-unsaved", "未保存的修改", flag("unsaved"));
  const fail = toggle(el, "lifecycle-fail", "保存失败", flag("fail"));
  const silent = toggle(el, "lifecycle-silent", "不响应", flag("silent"));
  const log = document.createElement("ol");
  log.id = "lifecycle-log";
  el.append(log);
  if (!bridge) return;

  const handled = new Set();
  let current = null;

  function note(text) {
    const li = document.createElement("li");
    li.textContent = text;
    log.append(li);
  }

  async function flush(epoch) {
    if (!(await bridge.invoke("begin_close_flush", { epoch }))) return;
    if (current !== epoch) return;
    if (fail.checked) {
      await bridge.invoke("close_flush_failed", { epoch });
      note(`flush failed ${epoch}`);
      return;
    }
    // "Saving" is clearing the unsaved switch.
    unsaved.checked = false;
    await bridge.invoke("confirm_close", { epoch });
    note(`confirmed ${epoch}`);
  }

  bridge.listen("pexora://lifecycle", (message) => {
    const { event: name, epoch } = message.payload;
    note(epoch === undefined ? name : `${name} ${epoch}`);
    if (name === "before-close") {
      if (handled.has(epoch) || silent.checked) return;
      handled.add(epoch);
      current = epoch;
      flush(epoch).catch((err) => note(`error ${epoch}: ${err}`));
    } else if ((name === "close-hidden" || name === "close-cancelled") && epoch === current) {
      current = null;
    }
  });
}
