"""The page loads under the content policy, the bridge answers, and pages open no windows."""

import harness


class Foundation(harness.ShellTest):
    def test_page_policy_bridge_and_no_new_windows(self):
        shell = self.start()
        m = shell.marker("foundation")
        self.assertTrue(m["bootRan"], "the hashed boot script should run")
        self.assertTrue(m["bridge"])
        self.assertFalse(m["injectedRan"], "a script without a listed hash must not run")
        self.assertIsNone(m["windowOpen"], "window.open must yield null")
        self.assertEqual(m["roundTrip"], {"ok": True, "value": harness.VERSION})
        self.assertFalse(m["unknown"]["ok"])
        self.assertIn("no_such_command", m["unknown"]["error"])
        # The script-message road answers the same way.
        self.assertEqual(m["viaMessage"], {"road": "message", "result": {"ok": True, "value": harness.VERSION}})
        self.assertEqual(m["bytesViaMessage"]["road"], "message")
        self.assertFalse(m["bytesViaMessage"]["result"]["ok"])
        self.assertIn("no_such_command", m["bytesViaMessage"]["result"]["error"])
        shell.marker("ready")
        self.assertEqual(shell.count_lines("PEXORA_WINDOW_CREATED"), 1, shell.output())


if __name__ == "__main__":
    harness.main()
