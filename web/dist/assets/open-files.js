// Documents the shell hands over: those waiting from start-up (the command line, the
// desktop) and each one opened later. Listening comes before taking the queue, so a
// document that arrives in between is not missed.

// Bytes in a padded Base64 text, without decoding it.
function decodedSize(base64) {
  if (!base64) return 0;
  const pads = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return (base64.length / 4) * 3 - pads;
}

export function start({ bridge, el }) {
  const list = document.createElement("ol");
  list.id = "open-files-list";
  el.append(list);
  if (!bridge) return;

  function show(file) {
    const li = document.createElement("li");
    li.className = "pexora-open-file";
    li.dataset.fileName = file.fileName;
    li.dataset.size = String(decodedSize(file.bytesBase64));
    li.textContent = `${file.fileName} (${li.dataset.size} B)`;
    list.append(li);
  }

  bridge
    .listen("pexora://open-file", (message) => show(message.payload))
    .then(() => bridge.invoke("take_pending_open_files", {}))
    .then((files) => files.forEach(show))
    .catch((err) => {
      const li = document.createElement("li");
      li.textContent = `error: ${err}`;
      list.append(li);
    });
}
