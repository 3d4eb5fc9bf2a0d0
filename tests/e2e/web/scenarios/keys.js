// Keys and menus: the page records every keydown it sees and keeps (preventDefault) the
// chords named in "prevent" ("ctrl+q"), each the first "preventTimes" times (default always).
// It confirms every close request at once, opens the settings window with "settings",
// installs a menu bar of its own with "pageMenu" and renames its window to "title" with the
// edited mark on.
import { answerCloses } from "/lifecycle.js";
export async function run({ bridge, report, spec }) {
  const kept = new Map();
  window.addEventListener("keydown", (e) => {
    const chord = (e.ctrlKey ? "ctrl+" : "") + (e.altKey ? "alt+" : "") + (e.shiftKey ? "shift+" : "") + e.key.toLowerCase();
    const limit = spec.preventTimes ?? Infinity;
    const times = kept.get(chord) ?? 0;
    const prevent = (spec.prevent ?? []).includes(chord) && times < limit;
    if (prevent) {
      e.preventDefault();
      kept.set(chord, times + 1);
    }
    report("key", { chord, prevented: prevent });
  });

  await answerCloses(bridge, { seen: (p) => report("lifecycle", p) });
  await bridge.listen("pexora://menu", (event) => report("menu", event.payload || {}));

  if (spec.pageMenu) {
    const item = async (kind, options) => (await bridge.invoke("menu:new", { kind, options })).rid;
    const help = await item("Submenu", { text: "帮助", items: [] });
    await bridge.invoke("menu:set_as_app_help_menu", { rid: help });
    const file = await item("Submenu", {
      text: "文件",
      items: [
        { kind: "MenuItem", id: "page-find", text: "Find", accelerator: "CmdOrCtrl+K" },
        { kind: "MenuItem", id: "app-quit", text: "Quit", accelerator: "CmdOrCtrl+Q" },
      ],
    });
    const windows = await item("Submenu", { text: "窗口", items: [] });
    await bridge.invoke("menu:set_as_app_windows_menu", { rid: windows });
    const bar = await item("Menu", { items: [file, windows, help] });
    await bridge.invoke("menu:set_as_app_menu", { rid: bar });
    if (spec.helpItem) {
      await bridge.invoke("menu:append", { rid: help, items: [{ kind: "MenuItem", id: "page-guide", text: "Guide" }] });
    }
  }
  if (spec.bigMenu) {
    // Shapes a page may build: a submenu held twice on each of 40 levels (2^40 paths) and a
    // chain of 300 submenus. Installing and showing them must neither hang nor crash.
    const item = async (kind, options) => (await bridge.invoke("menu:new", { kind, options })).rid;
    let shared = await item("MenuItem", { text: "leaf" });
    for (let i = 0; i < 40; i++) shared = await item("Submenu", { text: "shared " + i, items: [shared, shared] });
    let chain = await item("MenuItem", { text: "bottom" });
    for (let i = 0; i < 300; i++) chain = await item("Submenu", { text: "level " + i, items: [chain] });
    const bar = await item("Menu", { items: [chain, shared] });
    const answers = [];
    for (const [name, args] of [
      ["menu:set_as_app_menu", { rid: bar }],
      ["menu:popup", { rid: bar, at: { x: 10, y: 10 } }],
      ["menu:get", { rid: bar, id: "absent" }],
    ]) {
      try {
        answers.push({ name, ok: true, value: await bridge.invoke(name, args) });
      } catch (e) {
        answers.push({ name, ok: false, error: String(e) });
      }
    }
    report("big-menu", { answers });
  }
  if (spec.title) {
    await bridge.invoke("window:set_title", { title: spec.title });
    await bridge.invoke("set_document_edited", { edited: true });
  }
  if (spec.settings) await bridge.invoke("open_settings_window", { section: "general" });
  report("keys-ready");
}
