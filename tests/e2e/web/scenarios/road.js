// The command road as a page meets it: calls with a wrong key, the settings window's
// narrower grant, menus, and files admitted by the open panel. spec.step picks the part.
import { on, ROADS, sentSoFar } from "/roads.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function settled(p) {
  return p.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: String(error) }),
  );
}

// "pending" when the call is still unanswered after `ms`.
function within(p, ms) {
  return Promise.race([settled(p), sleep(ms).then(() => "pending")]);
}

// The bridge's fetch with the announcement of the body's length taken out: a page that
// does not say how long its body is.
async function unannounced(call) {
  const bridged = window.fetch;
  window.fetch = (input, init) => {
    const headers = { ...init.headers };
    delete headers["Pexora-Body-Length"];
    return bridged(input, { ...init, headers });
  };
  try {
    return await call();
  } finally {
    window.fetch = bridged;
  }
}

const MiB = 1 << 20;

const inSettings = new URLSearchParams(location.search).get("window") === "settings";
let settingsRan = false;

const steps = {
  // Both roads, each with a key that is not this run's: neither a well-formed call nor
  // one whose body is no JSON (or no call at all) gets an answer.
  async "wrong-key"({ bridge, report }) {
    await bridge.listen("pexora://dock-action", (e) => report("dock-action", { payload: e.payload }));
    const args = (id) => JSON.stringify({ entries: [{ id, title: id }] });
    const stale = "stale-key-0123456789abcdef";
    const viaFetch = (body) =>
      fetch("pexora-ipc://localhost/sync_recent_documents", {
        method: "POST",
        body,
        headers: { "Content-Type": "application/json", "Pexora-Invoke-Key": stale },
      });
    const post = (message) => window.webkit.messageHandlers.pexoraIpc.postMessage(message);
    const viaMessage = (json) => post({ name: "sync_recent_documents", key: stale, json });
    const calls = {
      fetch: viaFetch(args("stale-fetch")),
      message: viaMessage(args("stale-message")),
      fetchNotJson: viaFetch("{not json"),
      messageNotJson: viaMessage("{not json"),
      messageNotACall: post("not a call"),
      // The bridge's one-text form of a small call, and a text longer than any it sends.
      messageText: post(stale + "\nj" + args("stale-text") + "\nsync_recent_documents"),
      messageLongText: post(stale + "\nj" + args("x".repeat(70000)) + "\nsync_recent_documents"),
    };
    const names = Object.keys(calls);
    const results = await Promise.all(names.map((n) => within(calls[n], 1500)));
    report("wrong-key", Object.fromEntries(names.map((n, i) => [n, results[i]])));
  },

  // A body one byte larger than a call may carry (spec.limit) on spec.road, through the bridge.
  async oversize({ bridge, report, spec }) {
    const args = spec.road === "fetch" ? new Uint8Array(spec.limit + 1) : { text: "x".repeat(spec.limit) };
    report("oversize", { road: spec.road, ...(await on(spec.road, () => bridge.invoke("platform_info", args), 240000)) });
  },

  // A body over the limit whose length the page does not announce, 64 MiB of raw bytes
  // (within the limit) on each road, and the shell answering after them.
  async bodies({ bridge, report, spec }) {
    const out = {};
    const big = new Uint8Array(spec.limit + 1);
    out.unannounced = await on("fetch", () => unannounced(() => bridge.invoke("platform_info", big)), 240000);
    const bytes = new Uint8Array(64 * MiB).fill(1);
    for (const road of ["fetch", "message"]) {
      out["bytes64" + road] = await on(road, () => bridge.invoke("window:set_title", bytes), 240000);
      out["after" + road] = await on(road, () => bridge.invoke("app:version", {}));
    }
    report("bodies", out);
  },

  // A large call (spec.mib MiB) with a key that is not this run's on spec.road.
  async "large-wrong-key"({ report, spec }) {
    const stale = "stale-key-0123456789abcdef";
    const sent =
      spec.road === "fetch"
        ? fetch("pexora-ipc://localhost/platform_info", {
            method: "POST",
            body: new Uint8Array(spec.mib * MiB).fill(7),
            headers: { "Content-Type": "application/octet-stream", "Pexora-Invoke-Key": stale },
          })
        : window.webkit.messageHandlers.pexoraIpc.postMessage({
            name: "platform_info",
            key: stale,
            json: JSON.stringify({ text: "y".repeat(spec.mib * MiB) }),
          });
    report("large-wrong-key", { road: spec.road, result: await within(sent, 3000) });
  },

  // Bodies larger than a piece through the bridge, on each road: a text whose cut falls
  // inside a pair of surrogates (for one of two parities) comes back whole as an event,
  // raw bytes reach the operation, and the calls made together take effect in order.
  async pieces({ bridge, report }) {
    const heard = [];
    await bridge.listen("road/pieces", (e) => heard.push(e.payload));
    const out = {};
    for (const road of ROADS) {
      const r = (out[road] = { whole: [], requests: [] });
      for (const lead of ["", "a"]) {
        const big = lead + "\u{1F600}".repeat(400000) + "文".repeat(300000) + "end";
        heard.length = 0;
        const before = sentSoFar();
        const sent = await on(road, () => bridge.invoke("event:emit", { event: "road/pieces", payload: big }));
        r.requests.push(sentSoFar() - before);
        for (let i = 0; i < 1200 && heard.length < 1; ++i) await sleep(50);
        r.whole.push({ sent: sent.road === road && sent.result.ok, heard: heard.length === 1 && heard[0] === big });
      }
      const before = sentSoFar();
      r.bytes = await on(road, () => bridge.invoke("window:set_title", new Uint8Array(3 * MiB + 5).fill(9)));
      r.requests.push(sentSoFar() - before);
      // Fired together: each small call after a large one must take effect after it.
      heard.length = 0;
      const big = "長".repeat(MiB + 7);
      const together = await on(road, () => Promise.all([
        bridge.invoke("event:emit", { event: "road/pieces", payload: big }),
        bridge.invoke("event:emit", { event: "road/pieces", payload: "small " + road }),
        bridge.invoke("window:set_title", { label: "main", title: big }),
        bridge.invoke("window:set_title", { label: "main", title: "small " + road }),
      ]));
      for (let i = 0; i < 1200 && heard.length < 2; ++i) await sleep(50);
      r.together = together.road === road && together.result.ok;
      r.heard = heard.map((p) => (p === big ? "big" : p));
      r.title = await bridge.invoke("window:title", { label: "main" });
      // An answer longer than a piece, whose pieces end next to characters of two and four bytes.
      const ids = Array.from({ length: 6000 }, (_, i) => "項目 " + i + " " + "\u{1F600}".repeat(i % 40));
      const items = ids.map((id) => ({ kind: "MenuItem", id, text: "Item" }));
      const made = await bridge.invoke("menu:new", { kind: "Menu", options: { items } });
      const got = await on(road, () => bridge.invoke("menu:items", { rid: made.rid }));
      const value = got.result.ok ? got.result.value : [];
      r.longAnswer = {
        road: got.road,
        ok: got.result.ok,
        whole: value.length === ids.length && value.every((it, i) => it.id === ids[i]),
      };
    }
    report("pieces", out);
  },

  // Pieces as a hostile page sends them, with this run's key (taken from the bridge's own
  // call): each answer must say why, and the page's calls still go on.
  async "hostile-pieces"({ bridge, report, spec }) {
    let key = null;
    const bridged = window.fetch;
    window.fetch = (input, init) => {
      key = key ?? init?.headers?.["Pexora-Invoke-Key"];
      return bridged(input, init);
    };
    await bridge.invoke("app:version", {});
    window.fetch = bridged;
    const piece = {
      fetch: (p, body = "x", total = null, name = "platform_info") =>
        settled(
          fetch("pexora-ipc://localhost/" + name, {
            method: "POST",
            body,
            headers: { "Content-Type": "application/json", "Pexora-Invoke-Key": key, "Pexora-Piece": p,
                       ...(total === null ? {} : { "Pexora-Body-Length": String(total) }) },
          }).then(async (r) => (r.status === 202 ? "more" : JSON.parse(await r.text()))),
        ),
      message: (p, body = "x", total = null, name = "platform_info") =>
        settled(
          window.webkit.messageHandlers.pexoraIpc
            .postMessage({ name, key, piece: p, json: body, ...(total === null ? {} : { length: total }) })
            .then((t) => (t === "c" ? "more" : JSON.parse(t.slice(1)))),
        ),
    };
    const out = {};
    for (const road of ROADS) {
      const send = piece[road];
      const r = (out[road] = {});
      r.withoutFirst = await send("h1 1 3");
      r.outOfOrder = [await send("h2 0 3"), await send("h2 2 3"), await send("h2 1 3")];
      r.twice = [await send("h3 0 3"), await send("h3 0 3")];
      r.noPieces = await send("h4 0 0");
      r.absurdCount = await send("h5 0 99999999999");
      r.notAPiece = await send("h6 zero 3");
      r.tooLarge = await send("h7 0 300", "x", spec.limit + 1);
      r.pieceTooLarge = await send("h8 0 2", "y".repeat(4 * MiB + 1));
      // Many bodies started at once: the oldest are dropped, the newest still finishes.
      const started = [];
      for (let i = 0; i < 5; ++i) started.push(await send(`m${i} 0 3`, i === 4 ? '{"a"' : "x"));
      r.manyStarted = started;
      r.manyOldest = await send("m0 1 3");
      r.manyNewest = [await send("m4 1 3", ':"b'), await send("m4 2 3", '"}')];
      // Never finished: the page's next calls are not held by it.
      r.unfinished = await send("u1 0 5");
      r.after = await on(road, () => bridge.invoke("app:version", {}));
      r.afterLarge = await on(road, () => bridge.invoke("window:set_title", new Uint8Array(2 * MiB)));
    }
    report("hostile-pieces", out);
  },

  // Every kind of answer on each road, each road chosen on purpose.
  async answers({ bridge, report }) {
    const out = {};
    for (const road of ROADS) {
      out[road] = {
        value: await on(road, () => bridge.invoke("app:version", {})),
        text: await on(road, () => bridge.invoke("platform_info", {})),
        rejected: await on(road, () => bridge.invoke("window:set_title", {})),
        notFound: await on(road, () => bridge.invoke("no_such_command", {})),
        bytesArgs: await on(road, () => bridge.invoke("window:set_title", new Uint8Array([0, 255, 1]))),
        nulName: await on(road, () => bridge.invoke("platform_info\u0000x", {})),
      };
    }
    report("answers", out);
  },

  // A later document: the same command with the right key, so its effect is visible.
  async fresh({ bridge, report }) {
    const synced = await settled(bridge.invoke("sync_recent_documents", { entries: [{ id: "fresh", title: "Fresh" }] }));
    report("fresh-synced", { synced });
  },

  async settings({ bridge, report }) {
    let started = false;
    await bridge.listen("road/settings-started", () => (started = true));
    await bridge.listen("road/from-settings", async (e) => {
      const title = await settled(bridge.invoke("window:title", { label: "settings" }));
      report("from-settings", { payload: e.payload, title });
    });
    report("settings-opened", { opened: await settled(bridge.invoke("open_settings_window", { section: "road" })) });
    // The settings page runs the scenario once it hears this document; until its listener
    // is up the event is lost, so it is sent again until the page says it started.
    const doc = { fileName: "road-settings.e2e.json", bytesBase64: btoa(JSON.stringify({ scenario: "road", step: "settings-page" })) };
    for (let i = 0; i < 600 && !started; ++i) {
      await bridge.invoke("event:emit_to", { target: "settings", event: "pexora://open-file", payload: doc });
      await sleep(200);
    }
  },

  async "settings-page"({ bridge, report }) {
    if (!inSettings || settingsRan) return;
    settingsRan = true;
    await bridge.emit("road/settings-started", null);
    const results = {};
    results.innerSize = await settled(bridge.invoke("window:inner_size", {}));
    results.menuNew = await settled(bridge.invoke("menu:new", { kind: "Menu", options: {} }));
    results.setTitle = await settled(bridge.invoke("window:set_title", { title: "Road settings" }));
    results.updateStatus = await settled(bridge.invoke("update_status", {}));
    report("settings-page", results);
    await bridge.emit("road/from-settings", { from: "settings" });
  },

  async remote({ spec }) {
    location.href = spec.url;
  },

  async menu({ bridge, report }) {
    const made = await settled(
      bridge.invoke("menu:new", {
        kind: "Menu",
        options: {
          items: [
            {
              kind: "Submenu",
              text: "Road File",
              items: [
                { kind: "MenuItem", id: "road-open", text: "Road Open", accelerator: "CmdOrCtrl+O" },
                { kind: "Predefined", item: "Separator" },
                {
                  kind: "Submenu",
                  text: "Road More",
                  items: [{ kind: "Check", id: "road-check", text: "Road Check", checked: true }],
                },
              ],
            },
          ],
        },
      }),
    );
    const installed = made.ok ? await settled(bridge.invoke("menu:set_as_app_menu", { rid: made.value.rid })) : null;
    const items = made.ok ? await settled(bridge.invoke("menu:items", { rid: made.value.rid })) : null;
    report("menu", { made, installed, items });
  },

  async dialog({ bridge, report, spec }) {
    const chosen = await settled(bridge.invoke("dialog:open", { options: { title: "Road pick" } }));
    report("dialog-chosen", { chosen });
    if (!chosen.ok || typeof chosen.value !== "string") return;
    // The bytes' length and FNV-1a hash, with the kind of value that carried them.
    const fnv = (u8) => u8.reduce((h, b) => Math.imul(h ^ b, 16777619) >>> 0, 2166136261);
    const bytes = (p) => p.then((v) => ({ buffer: v instanceof ArrayBuffer, length: v.byteLength, fnv: fnv(new Uint8Array(v)) }));
    const read = {};
    for (const road of ROADS) read[road] = await on(road, () => bytes(bridge.invoke("fs:read_file", { path: chosen.value })));
    report("dialog-files", {
      read,
      stat: await settled(bridge.invoke("fs:stat", { path: chosen.value })),
      otherRead: await settled(bridge.invoke("fs:read_file", { path: spec.other })),
      otherStat: await settled(bridge.invoke("fs:stat", { path: spec.other })),
    });
  },
};

export async function run(ctx) {
  await steps[ctx.spec.step](ctx);
}
