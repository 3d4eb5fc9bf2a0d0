"""Keys, menus and windows on a display of the test's own with a real window manager: the
page sees every key before the menu and can keep it; Hide minimises every window and a
second launch brings them back; the Window menu lists the open windows; an empty Help
menu is left out of the exported menu bar."""

import json
import os
import signal
import subprocess
import tempfile
import time

import harness

MENUBAR = "/org/pexora/e2e/menus/menubar"
APP_PATH = "/org/pexora/e2e"


def run(shell, *cmd, timeout=15):
    return subprocess.run(list(cmd), env=shell.env, capture_output=True, text=True, timeout=harness.bound(timeout)).stdout


def window_manager(test, display):
    """Openbox on `display`, ready once it has claimed the screen."""
    env = dict(os.environ, DISPLAY=display)
    log = tempfile.TemporaryFile(mode="w+")
    test.addCleanup(log.close)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log)
    test.addCleanup(wm.wait, 10)
    test.addCleanup(wm.terminate)
    end = time.monotonic() + harness.bound(15)
    while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                             capture_output=True, text=True).stdout:
        if time.monotonic() > end or wm.poll() is not None:
            log.seek(0)
            raise AssertionError(f"the window manager did not start ({wm.poll()}):\n{log.read()}")
        time.sleep(0.1)


class KeysMenus(harness.ShellTest):
    def start_keys(self, **spec):
        display = harness.private_display(self)
        window_manager(self, display)
        folder = harness.tempfile.mkdtemp(prefix="pexora-keys-")
        self.addCleanup(harness.shutil.rmtree, folder, True)
        path = os.path.join(folder, "keys.e2e.json")
        with open(path, "w") as f:
            json.dump({"scenario": "keys", **spec}, f)
        shell = self.start(args=[path], env={"DISPLAY": display})
        shell.marker("keys-ready")
        count = 2 if spec.get("settings") else 1
        # Windows in the order they were made: the main one first.
        windows = shell.wait_for(lambda s: len(self.windows(s)) >= count and self.windows(s), 20, "the windows")
        self.focus(shell, windows[0])
        return shell, windows

    def windows(self, shell):
        return sorted(run(shell, "xdotool", "search", "--onlyvisible", "--pid", str(shell.proc.pid)).split(), key=int)

    def focus(self, shell, window):
        run(shell, "xdotool", "windowactivate", "--sync", window)
        shell.wait_for(lambda s: self.active(s) == window, 10, f"window {window} to be active")

    def active(self, shell):
        return run(shell, "xdotool", "getactivewindow").strip()

    def minimized(self, shell, window):
        return "_NET_WM_STATE_HIDDEN" in run(shell, "xprop", "-id", window, "_NET_WM_STATE")

    def keys_seen(self, shell, chord):
        return [m for m in shell.markers if m.get("kind") == "key" and m["chord"] == chord]

    def press(self, shell, chord, x_env=None):
        """Types `chord` and waits until the page has seen it; answers whether it kept it.
        `x_env` names the X server to type on where the shell itself is not on one."""
        before = len(self.keys_seen(shell, chord))
        subprocess.run(["xdotool", "key", "--clearmodifiers", chord], env=x_env or shell.env, capture_output=True,
                       timeout=harness.bound(15))
        shell.wait_for(lambda s: len(self.keys_seen(s, chord)) > before, 10, f"keydown {chord}")
        return self.keys_seen(shell, chord)[-1]["prevented"]

    def lifecycle(self, shell, event):
        return [m for m in shell.markers if m.get("kind") == "lifecycle" and m.get("event") == event]

    def menubar(self, shell):
        return run(shell, "gdbus", "call", "--session", "--dest", harness.APP_ID, "--object-path", MENUBAR,
                   "--method", "org.gtk.Menus.Start", json.dumps(list(range(64))))

    @harness.x11_only
    def test_the_page_sees_every_key_first_and_keeps_what_it_prevents(self):
        shell, _ = self.start_keys(prevent=["ctrl+q"], preventTimes=1)
        # The editing keys reach the page rather than the menu.
        for chord in ("ctrl+z", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+a"):
            self.assertFalse(self.press(shell, chord), chord)

        self.assertTrue(self.press(shell, "ctrl+q"))
        time.sleep(1)
        self.assertEqual(self.lifecycle(shell, "before-close"), [], "a kept key runs no menu action")
        self.assertIsNone(shell.proc.poll())

        # Left to the menu, Ctrl+Q takes the quit path: the page is asked first, then the
        # application ends.
        self.assertFalse(self.press(shell, "ctrl+q"))
        shell.wait_for(lambda s: self.lifecycle(s, "before-close"), 10, "before-close")
        self.assertEqual(shell.wait_exit(), 0)

    @harness.wayland_only
    def test_keys_of_a_wayland_seat_reach_the_page_first(self):
        env, x_env = harness.wayland_seat(self)
        folder = harness.tempfile.mkdtemp(prefix="pexora-keys-")
        self.addCleanup(harness.shutil.rmtree, folder, True)
        path = os.path.join(folder, "keys.e2e.json")
        with open(path, "w") as f:
            json.dump({"scenario": "keys", "prevent": ["ctrl+q"], "preventTimes": 1}, f)
        shell = self.start(args=[path], env=env)
        shell.marker("keys-ready")
        # Keys typed before weston has given the new window the keyboard go nowhere.
        for _ in range(20):
            subprocess.run(["xdotool", "key", "x"], env=x_env, timeout=harness.bound(15))
            try:
                shell.wait_for(lambda s: self.keys_seen(s, "x"), 0.5, "the keyboard")
                break
            except AssertionError:
                pass

        self.assertFalse(self.press(shell, "ctrl+z", x_env))
        self.assertTrue(self.press(shell, "ctrl+q", x_env))
        time.sleep(1)
        self.assertEqual(self.lifecycle(shell, "before-close"), [], "a kept key runs no menu action")
        self.assertFalse(self.press(shell, "ctrl+q", x_env))
        shell.wait_for(lambda s: self.lifecycle(s, "before-close"), 10, "before-close")
        self.assertEqual(shell.wait_exit(), 0)

    @harness.x11_only
    def test_a_page_that_keeps_every_key_still_cannot_stop_a_termination_request(self):
        shell, _ = self.start_keys(prevent=["ctrl+q"])
        self.assertTrue(self.press(shell, "ctrl+q"))
        shell.send_signal(signal.SIGTERM)
        shell.wait_for(lambda s: self.lifecycle(s, "before-close"), 10, "before-close")
        self.assertEqual(shell.wait_exit(), 0)

    @harness.x11_only
    def test_ctrl_w_closes_the_main_window_through_the_page(self):
        shell, windows = self.start_keys()
        self.assertFalse(self.press(shell, "ctrl+w"))
        shell.wait_for(lambda s: self.lifecycle(s, "close-hidden"), 10, "close-hidden")
        shell.wait_for(lambda s: windows[0] not in self.windows(s), 10, "the main window to hide")
        self.assertIsNone(shell.proc.poll(), "closing the main window keeps the application")

    @harness.x11_only
    def test_hide_minimises_every_window_and_a_second_launch_brings_them_back(self):
        shell, (main, settings) = self.start_keys(settings=True, prevent=["ctrl+h"], preventTimes=1)
        self.assertTrue(self.press(shell, "ctrl+h"))
        time.sleep(1)
        self.assertFalse(self.minimized(shell, main) or self.minimized(shell, settings), "a kept Ctrl+H hides nothing")

        self.assertFalse(self.press(shell, "ctrl+h"))
        shell.wait_for(lambda s: self.minimized(s, main) and self.minimized(s, settings), 10, "both minimised")
        self.assertEqual(sorted(self.windows(shell)), [], "minimised windows are off screen")

        second = shell.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        shell.wait_for(lambda s: not self.minimized(s, main) and not self.minimized(s, settings), 10,
                       "both windows back")
        shell.wait_for(lambda s: self.active(s) == main, 10, "the main window to have the focus")

    @harness.x11_only
    def test_the_window_menu_lists_open_windows_and_raises_the_chosen_one(self):
        shell, (main, settings) = self.start_keys(settings=True, title="导图 一")
        titles = {main: "导图 一", settings: run(shell, "xdotool", "getwindowname", settings).strip()}
        self.assertEqual(run(shell, "xdotool", "getwindowname", main).strip(), "• 导图 一")
        exported = self.menubar(shell)
        for label, window in (("main", main), ("settings", settings)):
            self.assertIn(f"'action': <'app.pexora-raise-window'>, 'target': <'{label}'>, 'label': <'{titles[window]}'>",
                          exported)
        self.assertNotIn("帮助", exported, "an empty Help menu is left out")
        self.assertIn("窗口", exported)

        for label, window in (("settings", settings), ("main", main)):
            run(shell, "gdbus", "call", "--session", "--dest", harness.APP_ID, "--object-path", APP_PATH, "--method",
                "org.gtk.Actions.Activate", "pexora-raise-window", f"[<'{label}'>]", "{}")
            shell.wait_for(lambda s: self.active(s) == window, 10, f"{label} raised")

    @harness.x11_only
    @harness.cost(22)
    def test_a_page_menu_bar_gets_keys_after_the_page_and_help_once_it_has_items(self):
        shell, _ = self.start_keys(pageMenu=True, prevent=["ctrl+k"], preventTimes=1)
        exported = self.menubar(shell)
        self.assertNotIn("帮助", exported)
        self.assertIn("'target': <'main'>", exported, "the page's Window menu lists the windows too")

        self.assertTrue(self.press(shell, "ctrl+k"))
        time.sleep(1)
        self.assertEqual([m for m in shell.markers if m.get("kind") == "menu"], [])
        self.assertFalse(self.press(shell, "ctrl+k"))
        self.assertEqual(shell.marker("menu")["id"], "page-find")

        shell.close()
        shell, _ = self.start_keys(pageMenu=True, helpItem=True)
        self.assertIn("'label': <'帮助'>", self.menubar(shell))
        self.assertIn("'label': <'Guide'>", self.menubar(shell))

    @harness.x11_only
    @harness.cost(21)
    def test_menus_of_any_shape_are_installed_and_shown_without_harm(self):
        shell, _ = self.start_keys(bigMenu=True)
        answers = shell.marker("big-menu")["answers"]
        self.assertEqual([(a["name"], a["ok"]) for a in answers],
                         [("menu:set_as_app_menu", True), ("menu:popup", True), ("menu:get", True)], answers)
        self.assertIn("'label': <'level 299'>", self.menubar(shell))
        time.sleep(1)
        self.assertIn("'label': <'shared 39'>", self.menubar(shell), "the shell still answers")
        self.assertIsNone(shell.proc.poll())


if __name__ == "__main__":
    harness.main()
