"""Round trips of the main window and the settings window as sessions make them: a main
window closed while maximised or in full screen comes back so, again and again; a saved
frame that a larger scale grows to the window's minimum is still the frame the next run at
the old scale gets; of two quick settings calls the settings window shows the section the
last one asked for."""

import json
import os
import signal

import harness
from test_keys_menus import window_manager

STATE = os.path.join("org.pexora.e2e", "window-state.json")


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f)


class WindowRoundTrips(harness.ShellTest):
    def folder(self):
        path = harness.tempfile.mkdtemp(prefix="pexora-trips-")
        self.addCleanup(harness.shutil.rmtree, path, True)
        return path

    def alive_until(self, shell, find, what):
        """What `find` answers once it answers something; fails at once when the shell ends."""
        found = shell.wait_for(lambda s: find(s) or s.proc.poll() is not None, 90, what)
        self.assertIsNone(shell.proc.poll(), f"the shell ended waiting for {what}\n{shell.output()}")
        return found

    @harness.cost(25)
    def test_hidden_main_window_comes_back_as_it_went(self):
        env = None
        if not harness.WAYLAND:
            # Without a window manager X11 has no maximised or full-screen state.
            display = harness.private_display(self)
            window_manager(self, display)
            env = {"DISPLAY": display}
        folder = self.folder()
        # Each step is a document: the state the window must be shown in, what the page
        # then does, and a launcher action run after that. Every document after the first
        # shows the hidden window again.
        steps = [
            ({"expect": ["normal"], "maximize": True, "close": True}, None),
            *[({"expect": ["maximized"], "close": True}, None)] * 5,
            ({"expect": ["maximized"]}, "pexora-fullscreen"),
            ({"expect": ["fullscreen"], "close": True}, None),
            ({"expect": ["fullscreen"]}, "pexora-fullscreen"),
            ({"expect": ["maximized", "normal"], "maximize": False, "close": True}, None),
            ({"expect": ["normal"]}, None),
        ]
        shell = None
        closes = 0
        for at, (spec, action) in enumerate(steps, 1):
            path = os.path.join(folder, f"step{at}.e2e.json")
            write_json(path, {"scenario": "reshow", "round": at, **spec})
            if shell is None:
                shell = self.start(args=[path], env=env)
            else:
                done = shell.launch_again(args=[path])
                self.assertEqual(done.returncode, 0, done.stderr)
            shown = self.round_marker(shell, "shown", at)
            self.assertTrue(shown["visible"] and shown["state"] in spec["expect"], f"step {at}: {shown}")
            if "maximize" in spec:
                want = "maximized" if spec["maximize"] else "normal"
                self.assertEqual(self.round_marker(shell, "set", at)["state"], want, f"step {at}")
            if spec.get("close"):
                # Attempt n has the epoch n; its first "close-hidden" is the hide.
                closes += 1
                self.alive_until(shell, lambda s: any(
                    m.get("kind") == "lifecycle" and m.get("event") == "close-hidden" and m.get("epoch") == str(closes)
                    for m in s.markers), f"the window to hide at step {at}")
            if action:
                self.assertEqual(shell.action(action).returncode, 0)

    def test_scale_round_trip_gives_back_the_saved_size(self):
        config = self.folder()
        state = os.path.join(config, STATE)
        os.makedirs(os.path.dirname(state))
        saved = {"x": 60, "y": 70, "width": 990, "height": 690, "maximized": False}
        write_json(state, saved)

        def run(scale, size):
            spec = os.path.join(config, "sizes.e2e.json")
            write_json(spec, {"scenario": "sizes", "size": size})
            env = {"XDG_CONFIG_HOME": config, "GDK_SCALE": str(scale)}
            if harness.WAYLAND and scale != 1:
                env.update(harness.scaled_weston(self, scale))
            shell = self.start(args=[spec], env=env)
            shell.seatless = harness.WAYLAND  # a headless compositor of the test's own has no seat either
            seen = shell.marker("size", timeout=90)["size"]
            shell.send_signal(signal.SIGTERM)
            self.assertEqual(shell.wait_exit(), 0)
            with open(state) as f:
                return seen, json.load(f)

        # At scale 2 the window cannot be smaller than its minimum of 720 x 480 points.
        seen, kept = run(2, {"width": 1440, "height": 960})
        self.assertEqual(seen, {"width": 1440, "height": 960})
        self.assertEqual((kept["width"], kept["height"]), (990, 690), "the scale is no change of the user's")
        seen, kept = run(1, {"width": 990, "height": 690})
        self.assertEqual(seen, {"width": 990, "height": 690})
        self.assertEqual((kept["width"], kept["height"]), (990, 690))

    def test_settings_window_shows_the_section_asked_for_last(self):
        folder = self.folder()
        spec = os.path.join(folder, "sections.e2e.json")
        write_json(spec, {"scenario": "sections", "sections": ["account", "storage"]})
        shell = self.start(args=[spec])
        self.assertEqual(shell.marker("sections-asked", timeout=90)["answers"], [None, None])

        def shows(s):
            seen = [m["section"] for m in s.markers if m.get("kind") == "settings-shows"]
            return seen and seen[-1] == "storage"

        self.alive_until(shell, shows, "the settings page to show storage")
        self.assertEqual(shell.count_lines("PEXORA_WINDOW_CREATED settings"), 1)

    def round_marker(self, shell, kind, at):
        return self.alive_until(shell, lambda s: next(
            (m for m in s.markers if m.get("kind") == kind and m.get("round") == at), None), f"{kind} at step {at}")

if __name__ == "__main__":
    harness.main()
