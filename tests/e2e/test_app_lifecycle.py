"""Application events of the GTK backend as the shell sees them: documents from a second
launch, the launcher menu's actions, and a termination signal answered by the page."""

import json
import os
import signal

import harness

CHANNELS = ["pexora://open-file", "pexora://dock-action", "pexora://lifecycle"]


def scenario(folder, name="events.e2e.json", **spec):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump({"scenario": "events", "channels": CHANNELS, **spec}, f)
    return path


class AppLifecycle(harness.ShellTest):
    def start_listening(self, **spec):
        folder = harness.tempfile.mkdtemp(prefix="pexora-doc-")
        self.addCleanup(harness.shutil.rmtree, folder, True)
        shell = self.start(args=[scenario(folder, **spec)])
        shell.marker("listening")
        return shell, folder

    def events(self, shell, channel):
        return [m["payload"] for m in shell.markers if m.get("kind") == "event" and m["channel"] == channel]

    def test_second_launch_hands_documents_over_in_order(self):
        shell, folder = self.start_listening()
        for name in ("a.md", "b.md"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("# " + name)
        # Relative paths resolve against the second process's folder; options are skipped.
        second = shell.launch_again(["--flag", "a.md", "b.md"], cwd=folder)
        self.assertEqual(second.returncode, 0, second.stderr)
        shell.wait_for(lambda s: len(self.events(s, "pexora://open-file")) >= 2, what="two opened documents")
        names = [e["fileName"] for e in self.events(shell, "pexora://open-file")]
        self.assertEqual(names, ["a.md", "b.md"])
        self.assertEqual(shell.count_lines("PEXORA_WINDOW_CREATED"), 1, "a second launch opens no window")

    def launch_again_measured(self, shell, args=(), cwd=None):
        """A second launch; answers its exit status and its peak resident size in bytes."""
        proc = harness.subprocess.Popen([shell.exe, *args], env=shell.env, cwd=cwd or shell.home,
                                        stdout=harness.subprocess.DEVNULL, stderr=harness.subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        return proc.returncode, usage.ru_maxrss * 1024

    def test_second_launch_hands_large_documents_over_unread(self):
        # Not listening on the open-file channel: its reports would carry the whole text.
        shell, folder = self.start_listening(channels=["pexora://lifecycle"])
        size = 64 << 20  # the largest document the shell hands over
        names = [f"big{i}.md" for i in range(2)]
        for name in names:
            with open(os.path.join(folder, name), "wb") as f:
                f.truncate(size)
        # The same launch without documents is the baseline: reading and encoding the two
        # would add some hundreds of megabytes to the second process.
        status, bare = self.launch_again_measured(shell)
        self.assertEqual(status, 0)
        status, with_documents = self.launch_again_measured(shell, names, cwd=folder)
        self.assertEqual(status, 0)
        self.assertLess(with_documents - bare, 32 << 20, f"second launch peaked at {with_documents} bytes, "
                        f"{bare} without documents")
        documents = lambda s: [m["fileName"] for m in s.markers if m.get("kind") == "document"]
        shell.wait_for(lambda s: len(documents(s)) >= 1 + len(names), timeout=150,
                       what="the documents in the running instance")
        self.assertEqual(documents(shell)[1:], names)

    def test_launcher_actions_reach_the_page(self):
        shell, _ = self.start_listening()
        for action in ("dock-home", "dock-new-document"):
            done = shell.action(action)
            self.assertEqual(done.returncode, 0, done.stderr)
        shell.wait_for(lambda s: len(self.events(s, "pexora://dock-action")) >= 2, what="two launcher actions")
        self.assertEqual(self.events(shell, "pexora://dock-action"), [{"kind": "home"}, {"kind": "new-document"}])
        # No recent documents: an item tag that the menu lacks does nothing.
        self.assertEqual(shell.action("dock-open-recent", 3).returncode, 0)
        shell.marker("ready")
        self.assertEqual(len(self.events(shell, "pexora://dock-action")), 2)

    def test_termination_signal_waits_for_the_page_then_exits_cleanly(self):
        shell, _ = self.start_listening(confirmClose=True)
        shell.send_signal(signal.SIGTERM)
        confirming = shell.marker("confirming")
        self.assertEqual(confirming["epoch"], "1")
        self.assertTrue(confirming["flushing"])
        self.assertEqual(shell.wait_exit(), 0)

    def test_closed_main_window_hides_and_a_second_launch_brings_it_back(self):
        shell, _ = self.start_listening(confirmClose=True, closeWindow=True)
        shell.marker("confirmed")
        hidden = shell.marker("event", where=lambda m: m["payload"].get("event") == "close-hidden")
        self.assertEqual(hidden["payload"]["epoch"], "1")
        shell.wait_for(lambda s: any(m.get("kind") == "visible" and m["value"] is False for m in s.markers),
                       what="the main window hidden")
        self.assertIsNone(shell.proc.poll(), "hiding the main window must not end the application")
        before = len(self.events(shell, "pexora://lifecycle"))
        second = shell.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        shell.wait_for(lambda s: len(self.events(s, "pexora://lifecycle")) > before, what="the window shown again")
        shell.wait_for(lambda s: [m["value"] for m in s.markers if m.get("kind") == "visible"][-1] is True,
                       what="the main window visible")

    def test_interrupt_is_put_off_while_the_page_is_silent(self):
        shell = self.start()
        shell.marker("ready")
        shell.send_signal(signal.SIGINT)
        # The page does not answer "before-close": the shell's watchdog prompt keeps it running.
        self.assertTrue(shell.still_running_after(3), shell.output())


if __name__ == "__main__":
    harness.main()
