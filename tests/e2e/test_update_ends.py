"""How an update can end the old build, or not: a quit during a download from a host that
trickles ends the process without waiting for the network, and a new version that cannot
start leaves the old one running, reporting the failure to the page.

Usage: test_update_ends.py OLD_EXE"""

import json
import os
import signal
import subprocess
import sys
import unittest

import harness
from test_update import EXE_NAME, MODULE, NEW_VERSION, InstalledApplication, processes_running


class UpdateEnds(InstalledApplication):
    def start(self):
        """The old build on the update scenario: it checks, downloads and installs."""
        shell = self.start_updating()
        # The page's first report: a sanitized build on a loaded machine takes its time.
        shell.marker("update-status", timeout=120)
        return shell

    def step(self, shell, name):
        found = shell.marker("step", timeout=60, where=lambda m: m["step"] == name)
        self.assertTrue(found["ok"], f"{found}\n{shell.output()}")
        return found

    def test_a_quit_during_a_trickling_download_ends_the_process(self):
        self.host.publish(OLD_EXE, NEW_VERSION)
        # A byte every half second: never slow enough for the low-speed rule, never done.
        with open(os.path.join(self.host.www, "update.tar.gz.meta.json"), "w") as f:
            json.dump({"chunk_size": 1, "chunk_delay": 0.5}, f)
        shell = self.start()
        self.step(shell, "updater_check")
        shell.wait_for(lambda s: "/update.tar.gz" in self.host.requested(), 60, "the download's request")
        shell.marker("updater", timeout=60, where=lambda m: m["phase"] == "downloading")

        shell.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(timeout=60), 0, shell.output())
        self.assertFalse(any(m.get("step") == "updater_download" and m.get("ok") for m in shell.markers))

    def test_a_new_version_that_cannot_start_leaves_the_old_one_running(self):
        broken = os.path.join(self.root, EXE_NAME)
        with open(broken, "w") as f:
            f.write("#!/nonexistent/pexora-interpreter\n")
        os.chmod(broken, 0o755)
        self.host.publish(broken, NEW_VERSION)
        shell = self.start()
        for name in ("updater_check", "updater_download", "updater_install_and_restart"):
            self.step(shell, name)
        shell.marker("confirmed", timeout=60)

        def error_or_end(s):
            return s.proc.poll() is not None or any(
                m.get("kind") == "updater" and m.get("phase") == "error" for m in s.markers)
        shell.wait_for(error_or_end, 120, "the install's outcome")
        self.assertIsNone(shell.proc.poll(), f"the old build ended with no new one running\n{shell.output()}")
        error = next(m for m in shell.markers if m.get("kind") == "updater" and m.get("phase") == "error")
        self.assertEqual(error["errorCode"], "INSTALL_FAILED")
        shell.marker("lifecycle", timeout=60, where=lambda m: m.get("event") == "close-cancelled")
        # Standard error has a reader of its own: its line may come after the page's marker.
        shell.wait_for(lambda s: any("failed to restart" in line for line in s.stderr), 60,
                       "the restart's failure logged")
        self.assertEqual(processes_running(self.installed), [], "nothing runs the new version")

        # Still the running instance: it owns its name on the bus again and quits through the page.
        owner = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner",
                                harness.APP_ID], env=shell.env, timeout=harness.bound(60), capture_output=True, text=True)
        self.assertEqual(owner.returncode, 0, owner.stderr)
        shell.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(timeout=60), 0, shell.output())


if __name__ == "__main__":
    found = [a for a in sys.argv[1:] if os.path.isfile(a) and os.access(a, os.X_OK)]
    for a in found:
        sys.argv.remove(a)
    if len(found) != 1 or not os.path.isfile(MODULE):
        sys.exit("usage: PEXORA_TEST_UPDATER_MODULE=... test_update_ends.py OLD_EXE")
    OLD_EXE = InstalledApplication.old_exe = os.path.abspath(found[0])
    unittest.main(verbosity=2)
