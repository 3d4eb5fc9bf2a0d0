"""The settings window, the launcher menu's recent documents and external links, against
the real executable."""

import json
import os
import tempfile
import time

import harness


class Chrome(harness.ShellTest):
    def run_step(self, step, env=None, **spec):
        folder = tempfile.mkdtemp(prefix="pexora-doc-")
        self.addCleanup(harness.shutil.rmtree, folder, True)
        path = os.path.join(folder, "chrome.e2e.json")
        with open(path, "w") as f:
            json.dump({"scenario": "chrome", "step": step, **spec}, f)
        return self.start(args=[path], env=env)

    def payloads(self, shell, kind):
        return [m["payload"] for m in shell.markers if m.get("kind") == kind]

    def test_quick_calls_make_one_settings_window_that_closes_at_once(self):
        shell = self.run_step("settings")
        opened = shell.marker("settings-opened")
        self.assertEqual(opened["first"], {"ok": True, "value": None})
        self.assertEqual(opened["second"], {"ok": True, "value": None})
        self.assertEqual(sorted(opened["windows"]), ["main", "settings"])
        # The second call found the window and sent its section by the event.
        self.assertEqual(self.payloads(shell, "settings-section"), ["storage"])
        closed = shell.marker("settings-closed")
        self.assertEqual(closed["closed"], {"ok": True, "value": None})
        before_close = [p for p in self.payloads(shell, "lifecycle") if p.get("event") == "before-close"]
        self.assertEqual(before_close, [], "no close handshake for the settings window")
        self.assertEqual(closed["windows"], ["main"], "a closed settings window leaves the window list")
        reopened = shell.marker("settings-reopened")
        self.assertEqual(reopened["again"], {"ok": True, "value": None})
        self.assertEqual(shell.count_lines("PEXORA_WINDOW_CREATED settings"), 2)
        self.assertEqual(self.payloads(shell, "settings-section"), ["storage"], "a new window takes no event")

    def test_recent_document_action_reaches_the_page_with_the_exact_payload(self):
        shell = self.run_step("recent")
        self.assertEqual(shell.marker("recent-synced")["synced"], {"ok": True, "value": None})
        for tag in (1, 0, 2):
            done = shell.action("dock-open-recent", tag)
            self.assertEqual(done.returncode, 0, done.stderr)
        shell.wait_for(lambda s: len(self.payloads(s, "dock-action")) >= 2, what="two launcher actions")
        time.sleep(0.5)
        self.assertEqual(self.payloads(shell, "dock-action"), [
            {"kind": "open-recent", "documentId": "d2"},
            {"kind": "open-recent", "documentId": "d1"},
        ])

    def test_external_link_goes_to_the_desktops_handler_with_the_normalised_url(self):
        # The desktop's handler for the scheme, found through GIO: no xdg-open on the PATH.
        env, record = harness.url_handler_env(self)
        shell = self.run_step("link", env=env,
                              urls=["  HTTPS://Example.COM:443/a/../b c?q='x'#`f`  ", "mailto:a@b.c",
                                    "https://exa\tmple.com/", "file:///etc/passwd", "https://例子.测试"])
        results = shell.marker("links")["results"]
        self.assertEqual(results, [
            {"ok": True, "value": None},
            {"ok": False, "error": "URL_SCHEME_NOT_ALLOWED"},
            {"ok": False, "error": "URL_INVALID"},
            {"ok": False, "error": "URL_SCHEME_NOT_ALLOWED"},
            {"ok": True, "value": None},
        ])
        def recorded(_):
            if not os.path.exists(record):
                return False
            with open(record) as f:
                return len(f.read().splitlines()) >= 2

        shell.wait_for(recorded, what="the opener's record")
        with open(record) as f:
            lines = sorted(f.read().splitlines())
        self.assertEqual(lines, sorted(["1|https://example.com/b%20c?q=%27x%27#%60f%60",
                                        "1|https://xn--fsqu00a.xn--0zwm56d/"]))


if __name__ == "__main__":
    harness.main()
