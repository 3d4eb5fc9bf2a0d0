"""Documents named on the command line reach the page in order, and the main window's
geometry written at exit is put back at the next start: in full on X11, size and
maximised state on Wayland, and across the two."""

import json
import os
import signal
import subprocess

import harness

STATE = os.path.join("org.pexora.e2e", "window-state.json")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def xdotool(shell, *args):
    return subprocess.run(["xdotool", *args], env=shell.env, capture_output=True, text=True, timeout=harness.bound(10)).stdout


class Files(harness.ShellTest):
    def folder(self):
        path = harness.tempfile.mkdtemp(prefix="pexora-files-")
        self.addCleanup(harness.shutil.rmtree, path, True)
        return path

    def test_command_line_documents_reach_the_page_in_order(self):
        folder = self.folder()
        for name in ("a.md", "b.md", "c.txt", "ignored.bin"):
            write(os.path.join(folder, name), "# " + name)
        spec = os.path.join(folder, "events.e2e.json")
        write(spec, json.dumps({"scenario": "events", "channels": []}))
        shell = self.start(args=[spec, "-x", "a.md", "ignored.bin", "missing.md", "b.md", "c.txt"], cwd=folder)
        shell.marker("ready")
        names = [m["fileName"] for m in shell.markers if m.get("kind") == "document"]
        self.assertEqual(names, ["events.e2e.json", "a.md", "b.md", "c.txt"])

    @harness.x11_only
    def test_geometry_written_at_exit_is_restored(self):
        config = self.folder()
        os.makedirs(os.path.dirname(os.path.join(config, STATE)))
        state = {"x": 60, "y": 70, "width": 900, "height": 640, "maximized": False}
        write(os.path.join(config, STATE), json.dumps(state))
        spec = os.path.join(config, "events.e2e.json")
        write(spec, json.dumps({"scenario": "events", "channels": ["pexora://lifecycle"], "confirmClose": True}))

        shell = self.start(args=[spec], env={"XDG_CONFIG_HOME": config})
        shell.marker("listening")
        window = xdotool(shell, "search", "--sync", "--onlyvisible", "--pid", str(shell.proc.pid)).split()[0]
        geometry = dict(line.split("=") for line in xdotool(shell, "getwindowgeometry", "--shell", window).split())
        # The saved size is the inner size; without a compositor the X window adds the same
        # frame on every side.
        frame_w, frame_h = int(geometry["WIDTH"]) - 900, int(geometry["HEIGHT"]) - 640
        self.assertEqual(frame_w, frame_h)
        self.assertTrue(0 <= frame_w <= 64, geometry)

        # A resize is recorded and written when the application quits.
        xdotool(shell, "windowsize", "--sync", window, "1000", "700")
        geometry = dict(line.split("=") for line in xdotool(shell, "getwindowgeometry", "--shell", window).split())
        at_exit = (int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
        shell.send_signal(signal.SIGTERM)
        shell.wait_exit()
        with open(os.path.join(config, STATE)) as f:
            saved = json.load(f)
        self.assertNotEqual((saved["width"], saved["height"]), (900, 640), "the resize was not saved")
        self.assertFalse(saved["maximized"])

        second = self.start(args=[spec], env={"XDG_CONFIG_HOME": config})
        second.marker("listening")
        window = xdotool(second, "search", "--sync", "--onlyvisible", "--pid", str(second.proc.pid)).split()[0]
        geometry = dict(line.split("=") for line in xdotool(second, "getwindowgeometry", "--shell", window).split())
        self.assertEqual((int(geometry["WIDTH"]), int(geometry["HEIGHT"])), at_exit, "the window size drifted")

    def geometry_spec(self, folder, **spec):
        path = os.path.join(folder, "geometry.e2e.json")
        write(path, json.dumps({"scenario": "geometry", **spec}))
        return path

    def run_until_quit(self, shell):
        shell.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(), 0)

    @harness.wayland_only
    def test_wayland_keeps_size_and_maximised_state_and_carries_the_position_over(self):
        config = self.folder()
        state = os.path.join(config, STATE)
        os.makedirs(os.path.dirname(state))
        # Written by an X11 session, at a position off the compositor's screen.
        x11_frame = {"x": 2500, "y": -40, "width": 900, "height": 640, "maximized": False}
        write(state, json.dumps(x11_frame))
        env = {"XDG_CONFIG_HOME": config}

        shell = self.start(args=[self.geometry_spec(config, toggleMaximize=True)], env=env)
        seen = shell.marker("geometry")
        self.assertEqual(seen["size"], {"ok": True, "value": {"width": 900, "height": 640}}, shell.output())
        self.assertEqual(seen["maximized"], {"ok": True, "value": False})
        # What the compositor keeps to itself fails with a clear text; the monitor is known.
        self.assertIn("X11 only", seen["position"]["error"])
        self.assertIn("X11 only", seen["cursor"]["error"])
        self.assertEqual(seen["monitor"]["value"]["size"], {"width": 1920, "height": 1080}, seen["monitor"])
        self.assertEqual(shell.marker("geometry-toggled")["maximized"], {"ok": True, "value": True})
        self.run_until_quit(shell)
        with open(state) as f:
            saved = json.load(f)
        self.assertEqual(saved, dict(x11_frame, maximized=True), "the normal frame and the X11 position stay")

        # The next start comes back maximised and leaves the file alone.
        before = os.stat(state)
        second = self.start(args=[self.geometry_spec(config)], env=env)
        self.assertEqual(second.marker("geometry")["maximized"], {"ok": True, "value": True})
        self.run_until_quit(second)
        after = os.stat(state)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))

    @harness.wayland_only
    def test_frame_written_on_wayland_is_put_back_on_x11(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no X server to go back to")
        config = self.folder()
        env = {"XDG_CONFIG_HOME": config}
        spec = self.geometry_spec(config)
        shell = self.start(args=[spec], env=env)
        size = shell.marker("geometry")["size"]["value"]
        self.run_until_quit(shell)
        with open(os.path.join(config, STATE)) as f:
            saved = json.load(f)
        # Nothing known or read: the window centred on the compositor's 1920x1080 screen.
        self.assertEqual(saved, {"x": (1920 - size["width"]) // 2, "y": (1080 - size["height"]) // 2, **size,
                                 "maximized": False})

        x11 = self.start(args=[spec], env=env, wayland=False)
        seen = x11.marker("geometry")
        self.assertEqual(seen["size"]["value"], size, x11.output())
        self.assertEqual(seen["position"]["value"], {"x": saved["x"], "y": saved["y"]})

    def test_start_without_change_leaves_the_geometry_file_alone(self):
        config = self.folder()
        spec = os.path.join(config, "events.e2e.json")
        write(spec, json.dumps({"scenario": "events", "channels": ["pexora://lifecycle"], "confirmClose": True}))
        state = os.path.join(config, STATE)

        def run_once():
            shell = self.start(args=[spec], env={"XDG_CONFIG_HOME": config})
            shell.marker("listening")
            shell.send_signal(signal.SIGTERM)
            self.assertEqual(shell.wait_exit(), 0)

        run_once()
        self.assertTrue(os.path.exists(state), "the first run records the window's frame")
        before = os.stat(state)
        with open(state, "rb") as f:
            content = f.read()
        run_once()
        after = os.stat(state)
        with open(state, "rb") as f:
            self.assertEqual(f.read(), content)
        # A save replaces the file by a rename: an untouched file keeps its inode and time.
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))


if __name__ == "__main__":
    harness.main()
