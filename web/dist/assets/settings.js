// The settings window's page shows which section it is on and follows the shell's
// "pexora://settings-section"; the main window's page offers a button that opens it.

const SECTIONS = [
  ["general", "通用"],
  ["shortcuts", "快捷键"],
  ["account", "账户"],
  ["storage", "存储"],
  ["updates", "更新"],
];

function known(section) {
  return SECTIONS.some(([id]) => id === section) ? section : "general";
}

function startSettingsPage({ bridge, el, params }) {
  const nav = document.createElement("nav");
  nav.id = "settings-sections";
  const buttons = new Map();
  for (const [id, label] of SECTIONS) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.dataset.section = id;
    b.addEventListener("click", () => show(id));
    buttons.set(id, b);
    nav.append(b, " ");
  }
  const current = document.createElement("p");
  current.id = "settings-current";
  const log = document.createElement("ol");
  log.id = "settings-log";
  el.append(nav, current, log);

  function show(section) {
    const id = known(section);
    current.textContent = id;
    document.body.dataset.section = id;
    for (const [key, b] of buttons) b.setAttribute("aria-pressed", String(key === id));
  }

  show(params.get("section"));
  // The window closes at once on Esc; it takes no part in the close handshake.
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && bridge) bridge.invoke("window:close", {}).catch(() => {});
  });
  if (!bridge) return;
  bridge.listen("pexora://settings-section", (message) => {
    const li = document.createElement("li");
    li.textContent = String(message.payload);
    log.append(li);
    show(message.payload);
  });
}

function startOpener({ bridge, el, params }) {
  const section = document.createElement("select");
  section.id = "settings-open-section";
  for (const [id, label] of SECTIONS) section.append(new Option(label, id));
  const open = document.createElement("button");
  open.type = "button";
  open.id = "settings-open";
  open.textContent = "打开偏好设置";
  const status = document.createElement("span");
  status.id = "settings-open-status";
  el.append(section, " ", open, " ", status);

  async function openSettings(name) {
    const dark = document.documentElement.dataset.theme === "dark";
    const language = params.get("lang") || "zh";
    try {
      await bridge.invoke("open_settings_window", { section: name, dark, language });
      status.textContent = `opened ${name}`;
    } catch (err) {
      // Where the window cannot be opened the settings would show in this page instead.
      status.textContent = `error: ${err}`;
    }
  }

  open.addEventListener("click", () => {
    if (bridge) openSettings(section.value);
  });
  // Scripted runs may open it straight away: ?openSettings=storage
  const auto = params.get("openSettings");
  if (bridge && auto) openSettings(auto);
  // Exposed for scripted checks that want two calls in quick succession.
  window.__pexoraOpenSettings = (name) => (bridge ? openSettings(name) : Promise.resolve());
}

export function start(ctx) {
  if (ctx.isSettings) startSettingsPage(ctx);
  else startOpener(ctx);
}
