// Launcher-menu actions as they arrive, and a sample list of recent documents sent
// at start so the menu has something to show.

const SAMPLE_RECENT = [
  { id: "doc-roadmap", title: "产品路线图" },
  { id: "doc-notes", title: "会议记录" },
  { id: "doc-reading", title: "读书笔记" },
];

export function start({ bridge, el }) {
  const list = document.createElement("ul");
  list.id = "dock-recent";
  for (const entry of SAMPLE_RECENT) {
    const li = document.createElement("li");
    li.textContent = `${entry.title} (${entry.id})`;
    list.append(li);
  }
  const log = document.createElement("ol");
  log.id = "dock-log";
  el.append(list, log);
  if (!bridge) return;

  bridge.listen("pexora://dock-action", (message) => {
    const li = document.createElement("li");
    // The exact payload, so a scripted run can compare it.
    li.textContent = JSON.stringify(message.payload);
    log.append(li);
  });
  bridge.invoke("sync_recent_documents", { entries: SAMPLE_RECENT }).catch((err) => {
    const li = document.createElement("li");
    li.textContent = `sync failed: ${err}`;
    log.append(li);
  });
}
