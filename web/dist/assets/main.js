// The page's entry: shows the product and hands each shell contract to its module.
import * as lifecycle from "./lifecycle.js";
import * as openFiles from "./open-files.js";
import * as settings from "./settings.js";
import * as dock from "./dock.js";
import * as updater from "./updater.js";

const bridge = window.__pexoraBridge;
const params = new URLSearchParams(location.search);
const isSettings = params.get("window") === "settings";

function section(id, title) {
  const el = document.createElement("section");
  el.id = id;
  el.className = "pexora-panel";
  if (title) {
    const h = document.createElement("h2");
    h.textContent = title;
    el.append(h);
  }
  document.querySelector("main").append(el);
  return el;
}

async function showProduct() {
  const el = document.getElementById("product");
  if (!bridge) {
    el.textContent = "岚芽脑图";
    return;
  }
  try {
    const [name, version] = await Promise.all([bridge.invoke("app:name", {}), bridge.invoke("app:version", {})]);
    el.textContent = `${name} ${version}`;
  } catch (err) {
    el.textContent = "岚芽脑图";
  }
}

const modules = isSettings
  ? [[settings, "settings", "偏好设置"]]
  : [
      [lifecycle, "lifecycle", "生命周期"],
      [openFiles, "open-files", "打开的文档"],
      [settings, "settings", "偏好设置"],
      [dock, "dock", "Dock"],
      [updater, "updater", "更新"],
    ];

showProduct();
for (const [mod, id, title] of modules) {
  if (typeof mod.start === "function") mod.start({ bridge, el: section(id, title), params, isSettings });
}
