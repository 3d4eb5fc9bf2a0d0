// A hostile page, seeded: for spec.seconds it keeps spec.inFlight calls in flight, each a
// random shell command or framework operation with valid or hostile arguments (wrong types,
// huge and negative numbers, NUL, lone surrogates, doubled keys, deep nesting, handles and
// ids of things already gone, the settings window opened and closed in bursts), each on a
// random road. A heartbeat call must keep answering meanwhile. It then waits for every call
// to settle, reports "stress-done", and answers the close handshake so the run can end.
//
// Left out, as they wait for a person: the print dialog (print_window), the open panel
// (dialog:open, which shows for almost any arguments) and the save panel (save_atomically
// gets only requests that are refused before it shows).
import { on, via } from "/roads.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Arguments the bridge must send as this exact text: JSON.stringify cannot give a key twice
// or nest past the engine's stack, so the page swaps in its own text, as any page may.
const rawBodies = new WeakMap();
const stringify = JSON.stringify;
JSON.stringify = function (value, ...rest) {
  if (value !== null && typeof value === "object" && rawBodies.has(value)) return rawBodies.get(value);
  return stringify.call(this, value, ...rest);
};
function raw(text) {
  const token = {};
  rawBodies.set(token, text);
  return token;
}

function driver(random) {
  const int = (n) => Math.floor(random() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => random() < p;
  const gone = { rids: [-1, 0, 2 ** 32, 987654321], listeners: [], epochs: ["0", "-1"], labels: ["gone", ""] };
  const live = { rids: [] };

  const longText = () => "长".repeat(pick([1000, 65536, chance(0.2) ? 1 << 19 : 4096]));
  const text = () =>
    pick(["", "a", "\u0000", "a\u0000b", "\ud800", "\udfff", "x\udc00\ud800y", "💥", "\u2028\u2029", "%00%zz", "../../etc/passwd",
      "main", "settings", "<script>", "\\", "\"", longText()]);
  const number = () =>
    pick([0, -0, -1, 1, 1.5, -(2 ** 31), 2 ** 31, 2 ** 32, 2 ** 53 + 2, -(2 ** 63), 1e308, -1e308, 5e-324, NaN, Infinity]);
  function value(depth = 0) {
    switch (int(depth > 3 ? 3 : 6)) {
      case 0: return pick([null, true, false]);
      case 1: return number();
      case 2: return text();
      case 3: return Array.from({ length: int(4) }, () => value(depth + 1));
      case 4: return Object.fromEntries(Array.from({ length: int(4) }, () => [pick(["label", "rid", "x", "__proto__", text()]), value(depth + 1)]));
      default: return chance(0.5) ? [[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]] : { a: { a: { a: { a: { a: { a: {} } } } } } };
    }
  }
  const label = () => (chance(0.7) ? pick(["main", "settings"]) : pick(gone.labels));
  const rid = () => (live.rids.length && chance(0.7) ? pick(live.rids) : pick(gone.rids));
  const eventName = () => pick(["stress/a", "stress/b", "pexora://menu", "pexora://updater", "bad name", "", "a".repeat(300)]);
  const menuOptions = (depth = 0) => ({
    id: chance(0.5) ? "m" + int(50) : value(),
    text: chance(0.7) ? "Item " + int(100) : text(),
    enabled: chance(0.8) ? chance(0.5) : value(),
    accelerator: pick(["CmdOrCtrl+Shift+K", "F5", "Nonsense+", text()]),
    checked: chance(0.5),
    items: depth < 3 && chance(0.4) ? Array.from({ length: int(5) }, () => menuItem(depth + 1)) : undefined,
  });
  const kinds = ["Menu", "MenuItem", "Check", "Icon", "Submenu", "Predefined"];
  function menuItem(depth) {
    if (chance(0.3)) return chance(0.5) ? [rid(), pick(kinds)] : { rid: rid() };
    if (chance(0.2)) return { kind: "Predefined", item: pick(["Separator", "Copy", "Paste", "Quit", { About: { name: text(), version: "1" } }, text()]) };
    return { kind: pick(kinds.slice(1, 5)), ...menuOptions(depth) };
  }
  const recentEntries = () =>
    Array.from({ length: int(chance(0.1) ? 500 : 8) }, () =>
      chance(0.8) ? { id: "doc-" + int(20), title: chance(0.8) ? "Title " + int(9) : text() } : chance(0.5) ? ["doc", text()] : value());

  // Valid arguments for each name; hostile ones are made from these below.
  const calls = {
    begin_close_flush: () => ({ epoch: pick(gone.epochs) }),
    close_flush_failed: () => ({ epoch: pick(gone.epochs) }),
    confirm_close: () => ({ epoch: pick(gone.epochs) }),
    take_pending_open_files: () => ({}),
    sync_recent_documents: () => ({ entries: recentEntries() }),
    open_settings_window: () => ({ section: pick(["general", " storage ", "Storage", "updates", null]), dark: pick([true, false, null]), language: pick(["en", "zh", null]) }),
    update_status: () => ({}),
    updater_check: () => ({ silent: chance(0.5) }),
    updater_download: () => ({}),
    updater_reset_error: () => ({}),
    updater_install_and_restart: () => ({}),
    handle_titlebar_double_click: () => ({}),
    set_document_edited: () => ({ edited: chance(0.5) }),
    sync_window_chrome_theme: () => ({ dark: chance(0.5) }),
    trigger_haptic: () => ({ kind: pick(["generic", "alignment", text()]) }),
    open_external_url: () => ({ url: pick(["https://example.test/a", "mailto:x@example.test", "file:///etc/passwd", "javascript:alert(1)", text()]) }),
    platform_info: () => ({}),
    "dialog:message": () => ({ message: text() }),
    "app:version": () => ({}),
    "app:name": () => ({}),
    "app:framework_version": () => ({}),
    "app:identifier": () => ({}),
    "app:bundle_type": () => ({}),
    "app:supports_multiple_windows": () => ({}),
    "app:register_listener": () => ({ event: eventName() }),
    "app:remove_listener": () => ({ event: eventName() }),
    "event:listen": () => ({ event: eventName(), handler: int(1000) }),
    "event:unlisten": () => (gone.listeners.length && chance(0.7) ? pick(gone.listeners) : { event: eventName(), eventId: pick([-1, 0, 2 ** 32, int(5000)]) }),
    "event:emit": () => ({ event: eventName(), payload: value() }),
    "event:emit_to": () => ({ target: chance(0.5) ? label() : { label: label() }, event: eventName(), payload: value() }),
    "window:close": () => ({ label: chance(0.9) ? "settings" : label() }),
    "window:set_focus": () => ({ label: label() }),
    "window:set_theme": () => ({ label: label(), theme: pick(["light", "dark", null, "blue"]) }),
    "window:set_title": () => ({ label: label(), title: text() }),
    "window:monitor_from_point": () => ({ x: number(), y: number() }),
    "window:set_background_color": () => ({ label: label(), color: pick(["#ff000080", "#fff", [1, 2, 3], [256, -1, 0, 0], null, text()]) }),
    "menu:new": () => ({ kind: pick(kinds), options: menuOptions() }),
    "menu:append": () => ({ rid: rid(), items: Array.from({ length: int(4) }, () => menuItem(1)) }),
    "menu:prepend": () => ({ rid: rid(), items: Array.from({ length: int(4) }, () => menuItem(1)) }),
    "menu:insert": () => ({ rid: rid(), items: Array.from({ length: int(4) }, () => menuItem(1)), position: pick([0, 1, -1, 2 ** 40]) }),
    "menu:remove": () => ({ rid: rid(), item: chance(0.5) ? [rid(), pick(kinds)] : { rid: rid() } }),
    "menu:remove_at": () => ({ rid: rid(), position: pick([0, 1, -1, 2 ** 40]) }),
    "menu:items": () => ({ rid: rid() }),
    "menu:get": () => ({ rid: rid(), id: "m" + int(50) }),
    "menu:popup": () => ({ rid: rid(), label: label(), at: chance(0.5) ? { x: int(900), y: int(700) } : undefined }),
    "menu:create_default": () => ({}),
    "menu:set_as_app_menu": () => ({ rid: rid() }),
    "menu:set_as_window_menu": () => ({ rid: rid(), label: label() }),
    "menu:set_as_app_windows_menu": () => ({ rid: rid() }),
    "menu:set_as_app_help_menu": () => ({ rid: rid() }),
    "menu:text": () => ({ rid: rid() }),
    "menu:set_text": () => ({ rid: rid(), text: text() }),
    "menu:is_enabled": () => ({ rid: rid() }),
    "menu:set_enabled": () => ({ rid: rid(), enabled: chance(0.5) }),
    "menu:set_accelerator": () => ({ rid: rid(), accelerator: pick(["CmdOrCtrl+J", null, text()]) }),
    "menu:is_checked": () => ({ rid: rid() }),
    "menu:set_checked": () => ({ rid: rid(), checked: chance(0.5) }),
    "menu:set_icon": () => ({ rid: rid(), icon: pick([null, [1, 2, 3], text()]) }),
    "resources:close": () => ({ rid: rid() }),
    "fs:read_file": () => ({ path: pick(["/etc/passwd", "/proc/self/mem", "relative", "/tmp/../etc/shadow", text()]) }),
    "fs:stat": () => ({ path: pick(["/", "/etc/passwd", "relative", text()]) }),
  };
  for (const q of ["get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
    "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title", "theme", "current_monitor",
    "primary_monitor", "available_monitors", "cursor_position", "activity_name", "scene_identifier", "minimize",
    "unminimize", "show", "toggle_maximize", "internal_toggle_maximize", "start_dragging"])
    calls["window:" + q] = () => ({ label: label() });
  // Calls whose arguments are never spoilt at random: any others would open a panel.
  const fixed = {
    save_atomically: () => ({ request: pick([7, null, [1, 2], { suggestedName: 5, bytesBase64: "" }, "x"]) }),
  };
  const names = [...Object.keys(calls), ...Object.keys(fixed)];

  // The arguments of one call: valid, one field spoilt, not a record at all, a key given
  // twice, nesting deeper than any reader should follow, not JSON, or raw bytes.
  function args(name) {
    if (fixed[name]) return fixed[name]();
    const valid = calls[name]();
    const roll = random();
    if (roll < 0.45) return valid;
    if (roll < 0.7) {
      const keys = Object.keys(valid);
      const spoilt = { ...valid };
      if (keys.length && chance(0.7)) spoilt[pick(keys)] = value();
      else spoilt[text()] = value();
      return spoilt;
    }
    if (roll < 0.78) return value();
    if (roll < 0.86) {
      const body = stringify(valid);
      const keys = Object.keys(valid);
      if (!keys.length) return raw('{"a":1,"a":2}');
      const key = stringify(pick(keys));
      return raw(body.replace(/^\{/, "{" + key + ":" + stringify(value()) + ","));
    }
    if (roll < 0.9) {
      const n = int(100000);
      return raw(chance(0.5) ? "[".repeat(n) + "]".repeat(n) : '{"a":'.repeat(n) + "1" + "}".repeat(n));
    }
    if (roll < 0.95) {
      return raw(pick(["", "{", "nul", "{}x", '{"label":"\\ud800"}', '{"label":"\\u0000"}', '{"x":1e99999}', '{"x":-0}',
        '{"rid":123456789012345678901234567890}', '\ufeff{}', '{"a":"\\x"}', '{"a":"\t"}', "[" + "1,".repeat(50000) + "1]"]));
    }
    const bytes = new Uint8Array(pick([0, 3, 4096, chance(0.2) ? 1 << 20 : 64]));
    for (let i = 0; i < bytes.length; i += 97) bytes[i] = int(256);
    return bytes;
  }

  // What the page learns from answers: handles to use again, and ids once they are gone.
  function learn(name, sent, result) {
    if (!result.ok) return;
    const v = result.value;
    if ((name === "menu:new" || name === "menu:create_default") && v && typeof v.rid === "number") live.rids.push(v.rid);
    if (name === "resources:close" && sent && typeof sent.rid === "number") {
      live.rids = live.rids.filter((r) => r !== sent.rid);
      gone.rids.push(sent.rid);
    }
    if (name === "event:listen" && typeof v === "number") gone.listeners.push({ event: sent.event, eventId: v });
  }

  return { names, args, learn, pick, int, chance, gone };
}

async function settle(p) {
  try {
    return { ok: true, value: await p };
  } catch (error) {
    return { ok: false, error };
  }
}

const inSettings = new URLSearchParams(location.search).get("window") === "settings";
let settingsStarted = false;

// The settings page's heartbeat while the main page sends large calls: a small call every
// 20 ms until "stress/stop"; one not answered within 60 s is missed.
async function settingsHeartbeat(bridge) {
  if (settingsStarted) return;
  settingsStarted = true;
  let stop = false;
  await bridge.listen("stress/stop", () => (stop = true));
  const beats = { calls: 0, missed: 0 };
  await bridge.emit("stress/beating", null);
  while (!stop) {
    const answer = await Promise.race([settle(bridge.invoke("app:version", {})), sleep(60000).then(() => "missed")]);
    beats.calls++;
    if (answer === "missed" || !answer.ok) beats.missed++;
    await sleep(20);
  }
  await bridge.emit("stress/beats", beats);
}

// Large calls, each followed at once by a small call of the same page on the same road:
// the small one must take effect last. A window of its own keeps calling meanwhile.
async function orderRounds({ bridge, report, spec }) {
  let beating = false;
  let beats = null;
  await bridge.listen("stress/beating", () => (beating = true));
  await bridge.listen("stress/beats", (e) => (beats = e.payload));
  await bridge.invoke("open_settings_window", {});
  const doc = { fileName: "stress.e2e.json", bytesBase64: btoa(stringify({ scenario: "stress", part: "heartbeat" })) };
  for (let i = 0; i < 600 && !beating; ++i) {
    await bridge.invoke("event:emit_to", { target: "settings", event: "pexora://open-file", payload: doc });
    await sleep(200);
  }
  const delivered = [];
  await bridge.listen("stress/order", (e) => delivered.push(String(e.payload).length));
  // Plain items at the top of a menu bar, beside a separator and a submenu.
  const bar = await bridge.invoke("menu:new", { kind: "Menu", options: { items: [
    { kind: "MenuItem", id: "top-plain", text: "Plain" }, { kind: "Predefined", item: "Separator" },
    { kind: "Submenu", text: "File", items: [{ kind: "MenuItem", id: "in-sub", text: "Inside" }] },
    { kind: "Check", id: "top-check", text: "Checked" }] } });
  await bridge.invoke("menu:set_as_window_menu", { rid: bar.rid, label: "main" });
  const item = await bridge.invoke("menu:new", { kind: "MenuItem", options: { id: "order", text: "Order" } });
  // Longer than a call's body read at once, in characters of three bytes.
  const big = "长".repeat(40000);
  const rounds = [];
  for (let round = 0; round < spec.orderRounds; ++round) {
    for (const road of ["fetch", "message"]) {
      const tag = road + round;
      const sent = [
        via(road, () => bridge.invoke("window:set_title", { label: "main", title: big })),
        via(road, () => bridge.invoke("window:set_title", { label: "main", title: "title " + tag })),
        via(road, () => bridge.invoke("menu:set_text", { rid: item.rid, text: big })),
        via(road, () => bridge.invoke("menu:set_text", { rid: item.rid, text: "text " + tag })),
        via(road, () => bridge.invoke("event:emit", { event: "stress/order", payload: big })),
        via(road, () => bridge.invoke("event:emit", { event: "stress/order", payload: tag })),
        via(road, () => bridge.invoke("sync_recent_documents", { entries: [{ id: "doc-big", title: big }] })),
        via(road, () => bridge.invoke("sync_recent_documents", { entries: [{ id: "doc-" + tag, title: tag }] })),
      ];
      const settled = await Promise.all(sent.map(settle));
      const title = await via(road, () => bridge.invoke("window:title", { label: "main" }));
      const text = await via(road, () => bridge.invoke("menu:text", { rid: item.rid }));
      rounds.push({ road, ok: settled.map((r) => r.ok), title: title === "title " + tag, text: text === "text " + tag });
    }
  }
  // A text of megabytes is cut to a readable prefix, at a character boundary.
  await bridge.invoke("window:set_title", { label: "main", title: big });
  await bridge.invoke("menu:set_text", { rid: item.rid, text: big });
  const cut = [await bridge.invoke("window:title", { label: "main" }), await bridge.invoke("menu:text", { rid: item.rid })];
  // No bytes on the message road are no bytes, not a failure of the shell.
  const noBytes = await on("message", () => bridge.invoke("platform_info", new Uint8Array(0)));
  for (let i = 0; i < 600 && delivered.length < 2 * 2 * spec.orderRounds; ++i) await sleep(100);
  await bridge.emit("stress/stop", null);
  for (let i = 0; i < 600 && !beats; ++i) await sleep(100);
  await bridge.invoke("window:close", { label: "settings" }).catch(() => {});
  report("stress-done", {
    seed: spec.seed, rounds, delivered, beats, noBytes: noBytes.road,
    cut: cut.map((t) => ({ length: t.length, prefix: big.startsWith(t), whole: !t.includes("\ufffd") })),
    unanswered: [],
  });
}

export async function run({ bridge, report, spec }) {
  if (inSettings && spec.part === "heartbeat") return settingsHeartbeat(bridge);
  const random = prng(spec.seed ^ (inSettings ? 0x5e771 : 0));
  const d = driver(random);
  const roads = ["fetch", "message"];
  const stats = { calls: 0, ok: 0, rejected: 0, bursts: 0, byName: {} };
  const unanswered = new Map();
  const call = (name, sent) => {
    const id = ++stats.calls;
    stats.byName[name] = (stats.byName[name] || 0) + 1;
    unanswered.set(id, name + " " + String(rawBodies.get(sent) ?? stringify(sent) ?? sent).slice(0, 200));
    return settle(via(d.pick(roads), () => bridge.invoke(name, sent))).then((result) => {
      unanswered.delete(id);
      result.ok ? stats.ok++ : stats.rejected++;
      d.learn(name, sent, result);
      return result;
    });
  };
  // The settings window in bursts: opened and closed with no wait between the calls.
  const burst = () => {
    stats.bursts++;
    const all = [];
    for (let i = 0, n = 1 + d.int(6); i < n; ++i) {
      all.push(call("open_settings_window", { section: "general" }));
      if (d.chance(0.8)) all.push(call("window:close", { label: "settings" }));
    }
    return Promise.all(all);
  };
  // Every name once first, then at random.
  const firsts = [...d.names];
  const one = () => {
    if (firsts.length) {
      const name = firsts.pop();
      return call(name, d.args(name));
    }
    if (!inSettings && d.chance(0.04)) return burst();
    // Now and then the settings page joins in.
    if (!inSettings && d.chance(0.01)) {
      const doc = { fileName: "stress.e2e.json", bytesBase64: btoa(stringify({ scenario: "stress", seed: spec.seed, seconds: 3600 })) };
      return call("event:emit_to", { target: "settings", event: "pexora://open-file", payload: doc });
    }
    const name = d.pick(d.names);
    return call(name, d.args(name));
  };

  if (inSettings) {
    // The settings page keeps a few calls going until its window goes.
    if (settingsStarted) return;
    settingsStarted = true;
    await Promise.all(Array.from({ length: 8 }, async () => { for (;;) await one(); }));
    return;
  }

  // The close handshake, answered for every epoch; an epoch that is over is an id of a
  // thing already gone.
  await bridge.listen("pexora://lifecycle", async (event) => {
    const p = event.payload || {};
    report("stress-lifecycle", p);
    if (p.event !== "before-close") return;
    if (await bridge.invoke("begin_close_flush", { epoch: p.epoch })) await bridge.invoke("confirm_close", { epoch: p.epoch });
    d.gone.epochs.push(p.epoch);
  });
  if (spec.orderRounds) return orderRounds({ bridge, report, spec });

  if (spec.settingsRounds) {
    // The settings window opened with closes on the way, round after round.
    const rounds = [];
    for (let i = 0; i < spec.settingsRounds; ++i) {
      const close = () => call("window:close", { label: "settings" });
      rounds.push((await Promise.all([call("open_settings_window", {}), close(), close(), close()])).map((r) => r.ok));
      await sleep(d.int(100));
    }
    report("stress-done", { seed: spec.seed, rounds, unanswered: [...unanswered.values()] });
    return;
  }
  if (spec.popupRounds) {
    // A menu shown over the settings page, whose window then goes.
    const menu = await call("menu:new", { kind: "Menu", options: { items: [{ kind: "MenuItem", id: "p", text: "Popped" }] } });
    const rounds = [];
    for (let i = 0; i < spec.popupRounds; ++i) {
      const opened = await call("open_settings_window", {});
      await sleep(100);
      const shown = await call("menu:popup", { rid: menu.value.rid, label: "settings", at: { x: 40, y: 40 } });
      await sleep(50);
      const closed = await call("window:close", { label: "settings" });
      await sleep(200);
      rounds.push([opened.ok, shown.ok, closed.ok]);
    }
    report("stress-done", { seed: spec.seed, rounds, unanswered: [...unanswered.values()] });
    return;
  }

  const end = performance.now() + spec.seconds * 1000;
  const heartbeat = { calls: 0, worstMs: 0, missed: 0 };
  const beats = (async () => {
    while (performance.now() < end) {
      const started = performance.now();
      // The page's own call: it runs after the page's earlier calls, large ones included,
      // so its hang guard covers reading those on a slow sanitized build.
      const answer = await Promise.race([settle(via(d.pick(roads), () => bridge.invoke("app:version", {}))), sleep(60000).then(() => "missed")]);
      heartbeat.calls++;
      if (answer === "missed" || !answer.ok) heartbeat.missed++;
      heartbeat.worstMs = Math.max(heartbeat.worstMs, Math.round(performance.now() - started));
      await sleep(200);
    }
  })();
  const workers = Array.from({ length: spec.inFlight ?? 64 }, async () => {
    while (performance.now() < end) await one();
  });
  // Every call must settle: a worker still waiting 90 s after the end is stuck.
  let stuck = workers.length;
  workers.forEach((w) => w.then(() => stuck--));
  await Promise.race([Promise.all(workers), sleep(end - performance.now() + 90000)]);
  await beats;
  await bridge.invoke("window:close", { label: "settings" }).catch(() => {});
  report("stress-done", { seed: spec.seed, names: d.names.length, ...stats, stuck, unanswered: [...unanswered.values()], heartbeat });
}
