"""The command road through the real bridge: calls with a wrong invoke key, the settings
window's narrower grant, pages from elsewhere, menus, and files admitted by the open panel."""

import functools
import http.server
import json
import os
import re
import subprocess
import threading
import time

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REFUSED_KEY = "pexora: refused a call that carried a wrong invoke key"
LIMIT = 256 << 20  # the most a call's body may carry
TOO_LARGE = "platform_info: the call's body{} is larger than the 268435456 bytes a call may carry"
NOT_ALLOWED = " not allowed: the capability table grants it to no window of this label and origin"


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def operation_names():
    with open(os.path.join(ROOT, "platform", "operation_names.hpp")) as f:
        return sorted(set(re.findall(r'"([a-z_]+:[a-z_]+)"', f.read())))


def command_names():
    with open(os.path.join(ROOT, "shell", "commands.cpp")) as f:
        return sorted(set(re.findall(r'\{"([a-z_]+)", [a-z_]+_cmd\}', f.read())))


# Asks for every name it is given and reports each answer.
REMOTE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>elsewhere</title></head><body><script>
(async () => {
  const bridge = window.__pexoraBridge;
  const names = %s;
  const answers = await Promise.all(names.map((name) => bridge.invoke(name, {}).then(
    (value) => ({ name, ok: true, value }), (error) => ({ name, ok: false, error: String(error) }))));
  let listen;
  try { await bridge.listen("pexora://lifecycle", () => {}); listen = { ok: true }; }
  catch (e) { listen = { ok: false, error: String(e) }; }
  console.log("E2E " + JSON.stringify({ kind: "remote", href: location.href, answers, listen }));
})();
</script></body></html>
"""


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))


def reset_peak_rss(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def xdotool(shell, *args, timeout=15):
    return subprocess.run(["xdotool", *args], env=shell.env, capture_output=True, text=True, timeout=harness.bound(timeout)).stdout


class Road(harness.ShellTest):
    def folder(self):
        path = harness.tempfile.mkdtemp(prefix="pexora-road-")
        self.addCleanup(harness.shutil.rmtree, path, True)
        return path

    def document(self, folder, name="road.e2e.json", **spec):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            json.dump({"scenario": "road", **spec}, f)
        return path

    def run_step(self, step, **spec):
        folder = self.folder()
        return self.start(args=[self.document(folder, step=step, **spec)]), folder

    def stderr_lines(self, shell, text):
        with shell._cv:
            return [l for l in shell.stderr if text in l]

    def test_wrong_invoke_key_is_never_answered_and_runs_nothing(self):
        shell, folder = self.run_step("wrong-key")
        seen = shell.marker("wrong-key")
        calls = ("fetch", "message", "fetchNotJson", "messageNotJson", "messageNotACall", "messageText",
                 "messageLongText")
        self.assertEqual({k: seen[k] for k in calls}, dict.fromkeys(calls, "pending"), "a wrong key gets no answer")
        shell.wait_for(lambda s: len(self.stderr_lines(s, "wrong invoke key")) >= len(calls), what="the refusal lines")
        refused = self.stderr_lines(shell, "wrong invoke key")
        self.assertEqual(refused, [REFUSED_KEY] * len(calls), "one line per refused call, naming no key")

        # Neither list of recent documents was installed: their first item does nothing.
        self.assertEqual(shell.action("dock-open-recent", 0).returncode, 0)
        # A later document (handled after the action) installs a list with the right key.
        done = shell.launch_again([self.document(folder, "fresh.e2e.json", step="fresh")])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(shell.marker("fresh-synced")["synced"], {"ok": True, "value": None})
        self.assertEqual(shell.action("dock-open-recent", 0).returncode, 0)
        shell.marker("dock-action")
        time.sleep(0.3)
        actions = [m["payload"] for m in shell.markers if m.get("kind") == "dock-action"]
        self.assertEqual(actions, [{"kind": "open-recent", "documentId": "fresh"}])

    def large_bodies_refused_or_dropped_unread(self, road):
        # WebKit itself holds a call's body in the shell's process twice on the fetch road
        # (the message that carried it and the request) and three times on the message
        # road; the shell reading it would add at least one copy more.
        webkit_copies = {"fetch": 2, "message": 3}[road]
        too_large = {"fetch": TOO_LARGE.format(f" ({LIMIT + 1} bytes)"), "message": TOO_LARGE.format("")}[road]
        cases = [("oversize", LIMIT, {"ok": False, "error": too_large}), ("large-wrong-key", 96 << 20, "pending")]
        shell, folder = self.run_step("answers")
        shell.marker("answers")
        for step, size, expected in cases:
            with self.subTest(step=step):
                reset_peak_rss(shell.proc.pid)
                before = peak_rss_kib(shell.proc.pid)
                doc = self.document(folder, f"{step}-{road}.e2e.json", step=step, road=road, limit=LIMIT,
                                    mib=size >> 20)
                done = shell.launch_again([doc])
                self.assertEqual(done.returncode, 0, done.stderr)
                # The road that carried the call must be the one chosen for it.
                seen = shell.marker(step, timeout=90, where=lambda m: m["road"] == road)
                self.assertEqual(seen["result"], expected)
                grown = (peak_rss_kib(shell.proc.pid) - before) * 1024
                self.assertLess(grown, (webkit_copies + 0.5) * size, "the body was read")
        # The wrong key was refused (its line comes when the shell has the message, which the
        # page does not wait for), and the shell still answers.
        shell.wait_for(lambda s: self.stderr_lines(s, "wrong invoke key"), what="the refusal line")
        self.assertEqual(self.stderr_lines(shell, "wrong invoke key"), [REFUSED_KEY])
        done = shell.launch_again([self.document(folder, "fresh.e2e.json", step="fresh")])
        self.assertEqual(shell.marker("fresh-synced")["synced"], {"ok": True, "value": None})

    def test_large_bodies_refused_or_dropped_unread_fetch(self):
        self.large_bodies_refused_or_dropped_unread("fetch")

    def test_large_bodies_refused_or_dropped_unread_message(self):
        self.large_bodies_refused_or_dropped_unread("message")

    def test_body_over_the_limit_unannounced_and_raw_bytes_within_it(self):
        shell, _ = self.run_step("bodies", limit=LIMIT)
        got = shell.marker("bodies", timeout=150)
        # Without an announced length the shell reads up to the limit and no further.
        self.assertEqual(got["unannounced"], {"road": "fetch", "result": {"ok": False, "error": TOO_LARGE.format("")}})
        # 64 MiB of raw bytes are within the limit on both roads: the operation itself refuses them.
        for road in ("fetch", "message"):
            self.assertEqual(got["bytes64" + road], {"road": road, "result": {
                "ok": False, "error": "window:set_title: expected JSON arguments, not a raw byte payload"}})
            self.assertEqual(got["after" + road], {"road": road, "result": {"ok": True, "value": "0.8.1"}})

    def test_every_kind_of_answer_on_each_road(self):
        shell, _ = self.run_step("answers")
        answers = shell.marker("answers")
        for road in ("fetch", "message"):
            got = answers[road]
            with self.subTest(road=road):
                self.assertEqual({k: v["road"] for k, v in got.items()}, dict.fromkeys(got, road),
                                 "each call must take the road chosen for it")
                self.assertEqual(got["value"]["result"], {"ok": True, "value": harness.VERSION})
                self.assertTrue(got["text"]["result"]["ok"], got["text"])
                self.assertIsInstance(got["text"]["result"]["value"], dict)
                self.assertEqual(got["rejected"]["result"],
                                 {"ok": False, "error": "window:set_title: missing required argument `title`"})
                self.assertEqual(got["notFound"]["result"], {"ok": False, "error": "command no_such_command not found"})
                self.assertEqual(got["bytesArgs"]["result"],
                                 {"ok": False, "error": "window:set_title: expected JSON arguments, not a raw byte payload"})
                # Matched byte for byte: the NUL and what follows it are part of the name.
                self.assertEqual(got["nulName"]["result"], {"ok": False, "error": "command platform_info\0x not found"})

    def test_settings_page_has_the_narrower_grant(self):
        shell, _ = self.run_step("settings")
        self.assertEqual(shell.marker("settings-opened")["opened"], {"ok": True, "value": None})
        page = shell.marker("settings-page")
        self.assertEqual(page["innerSize"], {"ok": False, "error": "window:inner_size" + NOT_ALLOWED})
        self.assertEqual(page["menuNew"], {"ok": False, "error": "menu:new" + NOT_ALLOWED})
        self.assertEqual(page["setTitle"], {"ok": True, "value": None})
        self.assertTrue(page["updateStatus"]["ok"], page["updateStatus"])
        self.assertIsInstance(page["updateStatus"]["value"], dict)
        # Its event reaches the main page, which sees the title the settings page set.
        heard = shell.marker("from-settings")
        self.assertEqual(heard["payload"], {"from": "settings"})
        self.assertEqual(heard["title"], {"ok": True, "value": "Road settings"})

    def test_page_from_elsewhere_is_refused_everything(self):
        site = self.folder()
        operations, commands = operation_names(), command_names()
        self.assertIn("window:inner_size", operations)
        self.assertIn("sync_recent_documents", commands)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write(REMOTE_PAGE % json.dumps(operations + commands))
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
        handler.log_message = lambda *a: None
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        url = f"http://127.0.0.1:{server.server_address[1]}/index.html"

        shell, _ = self.run_step("remote", url=url)
        remote = shell.marker("remote")
        self.assertEqual(remote["href"], url)
        answers = {a["name"]: a for a in remote["answers"]}
        self.assertEqual(sorted(answers), sorted(operations + commands))
        for name, answer in answers.items():
            with self.subTest(name=name):
                self.assertFalse(answer["ok"], answer)
                self.assertTrue(answer["error"].startswith(name + " not allowed"), answer["error"])
        self.assertEqual(remote["listen"], {"ok": False, "error": "event:listen" + NOT_ALLOWED})

    def test_page_menu_becomes_the_application_menu(self):
        shell, _ = self.run_step("menu")
        menu = shell.marker("menu")
        self.assertTrue(menu["made"]["ok"], menu)
        self.assertEqual(menu["installed"], {"ok": True, "value": None})
        self.assertEqual([i["kind"] for i in menu["items"]["value"]], ["Submenu"])
        # The application's exported menu bar now carries the page's labels.
        path = "/" + harness.APP_ID.replace(".", "/") + "/menus/menubar"

        def exported(_):
            done = subprocess.run(["gdbus", "call", "--session", "--dest", harness.APP_ID, "--object-path", path,
                                   "--method", "org.gtk.Menus.Start", "[0, 1, 2, 3, 4, 5, 6, 7]"],
                                  env=shell.env, capture_output=True, text=True, timeout=harness.bound(10))
            return all(label in done.stdout for label in ("Road File", "Road Open", "Road More", "Road Check"))

        shell.wait_for(exported, timeout=10, what="the page's menu on the bus")

    @harness.x11_only
    def test_open_panel_admits_only_the_chosen_file(self):
        folder = self.folder()
        chosen, other = os.path.join(folder, "chosen.md"), os.path.join(folder, "other.md")
        # Not text: every byte value, so a reader that decodes or parses it shows; longer
        # than a piece of an answer on the message road.
        content = b"# chosen\n" + bytes(range(256)) * 1500
        for path, data in ((chosen, content), (other, b"# other\n")):
            with open(path, "wb") as f:
                f.write(data)
        shell = self.start(args=[self.document(folder, step="dialog", other=other)],
                           env={"DISPLAY": harness.private_display(self)})
        dialog = xdotool(shell, "search", "--sync", "--onlyvisible", "--name", "^Road pick$", timeout=30).split()[0]
        xdotool(shell, "windowfocus", "--sync", dialog)
        xdotool(shell, "key", "--clearmodifiers", "ctrl+l")
        xdotool(shell, "type", "--delay", "10", chosen)
        xdotool(shell, "key", "Return")

        self.assertEqual(shell.marker("dialog-chosen")["chosen"], {"ok": True, "value": chosen})
        files = shell.marker("dialog-files")
        for road in ("fetch", "message"):
            self.assertEqual(files["read"][road], {"road": road, "result": {"ok": True, "value": {
                "buffer": True, "length": len(content), "fnv": fnv1a(content)}}}, road)
        self.assertTrue(files["stat"]["ok"], files["stat"])
        self.assertEqual((files["stat"]["value"]["isFile"], files["stat"]["value"]["size"]), (True, len(content)))
        for key in ("otherRead", "otherStat"):
            self.assertEqual(files[key], {"ok": False, "error": "forbidden path: " + other})


    @harness.cost(35)
    def test_bodies_in_pieces_arrive_whole_and_in_order(self):
        shell, _ = self.run_step("pieces")
        got = shell.marker("pieces", timeout=240)
        for road in ("fetch", "message"):
            r = got[road]
            with self.subTest(road=road):
                self.assertEqual(r["whole"], [{"sent": True, "heard": True}] * 2, "the text came back as it went")
                # More than one request or message each: the bodies went in pieces.
                self.assertTrue(all(n > 1 for n in r["requests"]), r["requests"])
                self.assertEqual(r["bytes"], {"road": road, "result": {
                    "ok": False, "error": "window:set_title: expected JSON arguments, not a raw byte payload"}})
                self.assertTrue(r["together"], r)
                self.assertEqual(r["heard"], ["big", "small " + road], "the events in the order they were sent")
                self.assertEqual(r["title"], "small " + road, "the later title stays")
                self.assertEqual(r["longAnswer"], {"road": road, "ok": True, "whole": True})

    def test_hostile_pieces_are_refused_with_a_reason(self):
        shell, _ = self.run_step("hostile-pieces", limit=LIMIT)
        got = shell.marker("hostile-pieces", timeout=240)
        name = "platform_info: "
        without = name + "piece {} of the call's body came without the pieces before it"
        for road in ("fetch", "message"):
            r = got[road]
            ok = lambda v: {"ok": True, "value": v}
            with self.subTest(road=road):
                self.assertEqual(r["withoutFirst"], ok(without.format(1)))
                self.assertEqual(r["outOfOrder"], [ok("more"), ok(name + "piece 2 of the call's body came where piece 1 was due"),
                                                   ok(without.format(1))])
                self.assertEqual(r["twice"], [ok("more"), ok(name + "piece 0 of the call's body came where piece 1 was due")])
                for case in ("noPieces", "absurdCount"):
                    self.assertEqual(r[case], ok(name + "a call's body comes in 1 to 1024 pieces"), case)
                self.assertEqual(r["notAPiece"], ok(name + "a piece of the call's body names no call"))
                self.assertEqual(r["tooLarge"], ok(TOO_LARGE.format(f" ({LIMIT + 1} bytes)" if road == "fetch" else "")))
                self.assertEqual(r["pieceTooLarge"], ok(name + "a piece of the call's body is larger than 4194304 bytes"))
                self.assertEqual(r["manyStarted"], [ok("more")] * 5)
                self.assertEqual(r["manyOldest"], ok(without.format(1)))
                self.assertEqual(r["manyNewest"][0], ok("more"))
                self.assertTrue(r["manyNewest"][1]["ok"] and isinstance(r["manyNewest"][1]["value"], dict), r["manyNewest"])
                self.assertEqual(r["unfinished"], ok("more"))
                self.assertEqual(r["after"], {"road": road, "result": ok(harness.VERSION)})
                self.assertEqual(r["afterLarge"], {"road": road, "result": {
                    "ok": False, "error": "window:set_title: expected JSON arguments, not a raw byte payload"}})
        # Nothing escaped as a failure of the shell's own work ("pexora: ... failed: ...").
        with shell._cv:
            self.assertFalse([l for l in shell.stderr if l.startswith("pexora:") and " failed: " in l])

if __name__ == "__main__":
    harness.main()
