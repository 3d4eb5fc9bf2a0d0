"""Environments that outlived their session: a session bus whose socket is gone, a Wayland
display given as a path. The shell starts with the web content's sandbox on, says what it
changed, and quits through the page as always."""

import json
import os
import shutil
import signal
import tempfile

import harness


class StartEnvironment(harness.ShellTest):
    def start_and_quit(self, env, said):
        folder = tempfile.mkdtemp(prefix="pexora-env-")
        self.addCleanup(shutil.rmtree, folder, True)
        document = os.path.join(folder, "close.e2e.json")
        with open(document, "w") as f:
            json.dump({"scenario": "close"}, f)
        shell = self.start(args=[document], env=env)
        shell.seatless = shell.wayland  # the module's headless weston, named by the test itself
        listening = lambda s: any(m.get("kind") == "close-listening" for m in s.markers)
        shell.wait_for(lambda s: listening(s) or s.proc.poll() is not None, 90, "the page or the end")
        self.assertTrue(listening(shell), f"the shell ended at start ({shell.proc.poll()})\n{shell.output()}")
        foundation = shell.marker("foundation")
        self.assertTrue(foundation["roundTrip"]["ok"], foundation)
        self.assertTrue(any(said in line for line in shell.stderr), shell.output())
        shell.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(timeout=60), 0, shell.output())
        return shell

    def test_a_session_bus_that_is_gone(self):
        gone = os.path.join(tempfile.gettempdir(), f"pexora-no-bus-{os.getpid()}", "bus")
        self.start_and_quit({"DBUS_SESSION_BUS_ADDRESS": f"unix:path={gone}"}, "cannot be reached")

    @harness.wayland_only
    def test_a_wayland_display_given_as_a_path(self):
        compositor = harness.weston()
        path = os.path.join(compositor.runtime, compositor.socket)
        self.start_and_quit({**compositor.env(), "WAYLAND_DISPLAY": path}, "is used by its name")


if __name__ == "__main__":
    harness.main()
