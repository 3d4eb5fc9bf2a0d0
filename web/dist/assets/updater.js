// The update panel: shows the shell's status record, follows its changes, and offers
// check, download and install. One silent check runs 5 s after start when online.

function button(el, id, label, onClick) {
  const b = document.createElement("button");
  b.id = id;
  b.type = "button";
  b.textContent = label;
  b.addEventListener("click", onClick);
  el.append(b, " ");
  return b;
}

function formatBytes(n) {
  if (n === undefined) return "";
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}

export function start({ bridge, el }) {
  const message = document.createElement("p");
  message.id = "updater-message";
  const details = document.createElement("p");
  details.id = "updater-details";
  const notes = document.createElement("pre");
  notes.id = "updater-notes";
  const progress = document.createElement("progress");
  progress.id = "updater-progress";
  progress.hidden = true;
  el.append(message, details, progress, notes);
  if (!bridge) {
    message.textContent = "更新服务不可用。";
    return;
  }

  const check = button(el, "updater-check", "检查更新", () => run("updater_check", { silent: false }));
  const download = button(el, "updater-download", "下载更新", () => run("updater_download", {}));
  const install = button(el, "updater-install", "重启并安装", () => run("updater_install_and_restart", {}));
  const reset = button(el, "updater-reset", "关闭错误", () => run("updater_reset_error", {}));

  let status = null;

  function show(s) {
    status = s;
    el.dataset.phase = s.phase;
    message.textContent = s.message;
    const parts = [`${s.currentVersion}`, s.phase];
    if (s.availableVersion) parts.push(`→ ${s.availableVersion}`);
    if (s.pubDate) parts.push(s.pubDate);
    if (s.errorCode) parts.push(s.errorCode);
    details.textContent = parts.join(" · ");
    notes.textContent = s.releaseNotes || "";
    const downloading = s.phase === "downloading";
    progress.hidden = !downloading && s.downloadedBytes === undefined;
    if (s.totalBytes) {
      progress.max = s.totalBytes;
      progress.value = s.downloadedBytes || 0;
    } else {
      progress.removeAttribute("value");
    }
    progress.title = `${formatBytes(s.downloadedBytes)} / ${formatBytes(s.totalBytes)}`;
    const idle = ["idle", "up-to-date", "available", "error"].includes(s.phase);
    check.disabled = !s.updaterConfigured || !idle;
    download.disabled = !(s.phase === "available" || (s.phase === "error" && s.updateAvailable));
    install.disabled = s.phase !== "ready";
    reset.hidden = s.phase !== "error";
  }

  async function run(name, args) {
    try {
      const answer = await bridge.invoke(name, args);
      if (answer && typeof answer === "object" && answer.phase) show(answer);
    } catch (err) {
      // Failures that were recorded arrive on the event as well; the early ones do not.
      if (["UPDATER_BUSY", "NO_PENDING_UPDATE", "NO_DOWNLOADED_UPDATE"].includes(String(err))) {
        details.textContent = `${details.textContent} · ${err}`;
      }
    }
  }

  bridge.listen("pexora://updater", (event) => show(event.payload ?? event));
  bridge.invoke("update_status", {}).then(show, () => {});
  setTimeout(() => {
    if (navigator.onLine && status && status.updaterConfigured) run("updater_check", { silent: true });
  }, 5000);
}
