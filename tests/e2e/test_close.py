"""Closing and quitting with the page in the loop: a closed main window is hidden once the
page confirms and comes back on the next activation; a termination request waits for the
page's save; a silent page gets the save prompt, whose cancel keeps the application."""

import json
import os
import signal
import subprocess
import time

import harness


def scenario(folder, **spec):
    path = os.path.join(folder, "close.e2e.json")
    with open(path, "w") as f:
        json.dump({"scenario": "close", **spec}, f)
    return path


def xdotool(shell, *args, timeout=15):
    done = subprocess.run(["xdotool", *args], env=shell.env, capture_output=True, text=True, timeout=harness.bound(timeout))
    return done.stdout.split()


class Close(harness.ShellTest):
    def start_scenario(self, env=None, **spec):
        folder = harness.tempfile.mkdtemp(prefix="pexora-close-")
        self.addCleanup(harness.shutil.rmtree, folder, True)
        shell = self.start(args=[scenario(folder, **spec)], env=env)
        shell.marker("close-listening")
        return shell

    def lifecycle(self, shell):
        return [m for m in shell.markers if m.get("kind") == "lifecycle"]

    def wait_lifecycle(self, shell, event, epoch, count=1, timeout=30):
        def seen(s):
            return len([m for m in self.lifecycle(s) if m.get("event") == event and m.get("epoch") == epoch]) >= count
        shell.wait_for(seen, timeout, f"{count} x {event} {epoch}")

    def visible_windows(self, shell):
        return xdotool(shell, "search", "--onlyvisible", "--pid", str(shell.proc.pid))

    @harness.x11_only
    def test_closed_main_window_hides_and_comes_back_on_activation(self):
        shell = self.start_scenario(closeWindow=True)
        self.assertEqual(shell.marker("confirmed")["epoch"], "1")
        self.wait_lifecycle(shell, "close-hidden", "1")
        shell.wait_for(lambda s: not self.visible_windows(s), 10, "the main window to hide")
        self.assertIsNone(shell.proc.poll(), "hiding the window keeps the application")

        # A second start without documents activates the running instance.
        second = shell.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_lifecycle(shell, "close-hidden", "1", count=2)
        shell.wait_for(lambda s: self.visible_windows(s), 10, "the main window to show again")
        close_events = [m["event"] for m in self.lifecycle(shell) if m["event"].startswith(("before-", "close-"))]
        self.assertEqual(close_events, ["before-close", "close-hidden", "close-hidden"])

    def test_termination_waits_for_the_page_to_save(self):
        shell = self.start_scenario(unsaved=True, saveMs=1500)
        shell.send_signal(signal.SIGTERM)
        flushing = shell.marker("flushing")
        self.assertEqual((flushing["epoch"], flushing["flushing"]), ("1", True))
        time.sleep(0.5)
        self.assertIsNone(shell.proc.poll(), "the shell waits while the page saves")
        self.assertEqual(shell.wait_exit(), 0)

    @harness.wayland_only
    @harness.cost(18)
    def test_save_prompt_on_a_wayland_seat_is_answered_from_the_keyboard(self):
        env, x_env = harness.wayland_seat(self)
        shell = self.start_scenario(silent=True, env=env)
        shell.send_signal(signal.SIGTERM)
        self.wait_lifecycle(shell, "before-close", "1")
        # The watchdog opens the prompt 5 s after "before-close", where weston puts it and
        # with the keyboard; Escape dismisses it, which counts as cancel. Until the prompt
        # is there, Escape goes to the page, which leaves it alone.
        for attempt in range(15):
            subprocess.run(["xdotool", "key", "Escape"], env=x_env, timeout=harness.bound(15))
            try:
                self.wait_lifecycle(shell, "close-cancelled", "1", timeout=1)
                break
            except AssertionError:
                if attempt == 14:
                    raise
        time.sleep(1)
        self.assertIsNone(shell.proc.poll(), "cancel keeps the application running")
        shell.send_signal(signal.SIGTERM)
        self.wait_lifecycle(shell, "before-close", "2")

    @harness.x11_only
    def test_silent_page_gets_the_save_prompt_and_cancel_keeps_running(self):
        # A display of its own: the click must not land in another test's window.
        shell = self.start_scenario(silent=True, env={"DISPLAY": harness.private_display(self)})
        main_windows = shell.wait_for(lambda s: self.visible_windows(s), 10, "the main window")
        shell.send_signal(signal.SIGTERM)
        self.wait_lifecycle(shell, "before-close", "1")
        # The watchdog opens the prompt 5 s after "before-close".
        dialogs = shell.wait_for(lambda s: [w for w in self.visible_windows(s) if w not in main_windows], 20,
                                 "the save prompt")
        dialog = dialogs[0]
        # The buttons fill the dialog's bottom row in the order retry, leave, cancel. The
        # dialog may still be settling when it first maps, so click until the answer lands.
        for attempt in range(5):
            time.sleep(0.5)
            geometry = dict(line.split("=") for line in xdotool(shell, "getwindowgeometry", "--shell", dialog))
            width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
            xdotool(shell, "mousemove", "--window", dialog, str(width * 5 // 6), str(height - 12), "click", "1")
            try:
                self.wait_lifecycle(shell, "close-cancelled", "1", timeout=4)
                break
            except AssertionError:
                if attempt == 4:
                    raise
        shell.wait_for(lambda s: dialog not in self.visible_windows(s), 10, "the prompt to close")
        time.sleep(1)
        self.assertIsNone(shell.proc.poll(), "cancel keeps the application running")

        # The next request is a new attempt.
        shell.send_signal(signal.SIGTERM)
        self.wait_lifecycle(shell, "before-close", "2")
        self.assertIsNone(shell.proc.poll())


if __name__ == "__main__":
    harness.main()
