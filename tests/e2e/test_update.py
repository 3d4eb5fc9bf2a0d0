"""Self-update from end to end: an old build running from its own application folder finds a
signed release on a loopback HTTPS host, downloads it, installs it after the page's close
handshake and restarts into the new build from the same folder.

Usage: test_update.py OLD_EXE NEW_EXE"""

import base64
import filecmp
import io
import json
import os
import platform
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
UPDATER_TOOLS = os.path.join(HERE, "..", "updater")
OLD_VERSION, NEW_VERSION = harness.VERSION, "0.9.0"
EXE_NAME = "pexora-e2e"
# The updater's module, which the application folder carries beside the executable.
MODULE = os.environ.get("PEXORA_TEST_UPDATER_MODULE", "")
ARCH = {"x86_64": "x86_64", "amd64": "x86_64", "aarch64": "aarch64", "arm64": "aarch64"}.get(
    platform.machine().lower(), platform.machine().lower())


def executables():
    """The old and the new build, taken out of unittest's arguments."""
    found = [a for a in sys.argv[1:] if os.path.isfile(a) and os.access(a, os.X_OK)]
    for a in found:
        sys.argv.remove(a)
    if len(found) != 2:
        sys.exit("usage: test_update.py OLD_EXE NEW_EXE")
    return [os.path.abspath(a) for a in found]


def b64(data):
    return base64.b64encode(data).decode()


def run(cmd, **kw):
    subprocess.run(cmd, check=True, timeout=harness.bound(60), stdin=subprocess.DEVNULL, capture_output=True, **kw)


def processes_running(path):
    """Pids of live processes whose executable is `path`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != path:
                continue
            with open(f"/proc/{entry}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        pids.append(int(entry))
    return pids


def status_of(version):
    return lambda m: m["status"]["currentVersion"] == version


class UpdateHost:
    """A throw-away CA, a minisign key and the loopback HTTPS server over `www`."""

    def __init__(self, root):
        self.root = root
        self.www = os.path.join(root, "www")
        os.makedirs(self.www)
        run(["sh", os.path.join(UPDATER_TOOLS, "make_pki.sh"), root])
        self.ca = os.path.join(root, "ca.pem")
        self.pub, self.sec = os.path.join(root, "key.pub"), os.path.join(root, "key.sec")
        run(["minisign", "-G", "-W", "-p", self.pub, "-s", self.sec])
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(UPDATER_TOOLS, "https_server.py"), self.www,
             os.path.join(root, "server.pem"), os.path.join(root, "server.key")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.server.stdout.readline())

    def url(self, name):
        return f"https://127.0.0.1:{self.port}/{name}"

    def publish(self, executable, version):
        """Serves a signed archive of an application folder holding `executable`, and its manifest."""
        archive = os.path.join(self.www, "update.tar.gz")
        # The least compression: the archive holds a large sanitized build, and what is tested is
        # the signature and the unpacking, not the ratio.
        with tarfile.open(archive, "w:gz", compresslevel=1) as tar:
            top = f"pexora-{version}"
            folder = tarfile.TarInfo(top)
            folder.type, folder.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(folder)
            tar.add(executable, f"{top}/{EXE_NAME}")
            tar.add(MODULE, f"{top}/{os.path.basename(MODULE)}")
            marker = f"{harness.APP_ID}\n".encode()
            info = tarfile.TarInfo(f"{top}/.pexora-app")
            info.size = len(marker)
            tar.addfile(info, io.BytesIO(marker))
        sig = os.path.join(self.root, "update.tar.gz.minisig")
        run(["minisign", "-S", "-s", self.sec, "-m", archive, "-x", sig,
             "-t", f"timestamp:{int(time.time())}\tfile:update.tar.gz\tversion:{version}"])
        with open(sig, "rb") as f:
            signature = b64(f.read())
        manifest = {"version": version, "notes": "e2e",
                    "platforms": {f"linux-{ARCH}-app": {"url": self.url("update.tar.gz"), "signature": signature}}}
        with open(os.path.join(self.www, "latest.json"), "w") as f:
            json.dump(manifest, f)

    def requested(self):
        try:
            with open(os.path.join(self.www, "requests.log")) as f:
                return [json.loads(line)["path"] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(5)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait(5)
        self.server.stdout.close()


class InstalledApplication(unittest.TestCase):
    """An update host, and the old build installed in an application folder of its own."""

    old_exe = None  # set by the module that runs the tests

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="pexora-update-e2e-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.host = UpdateHost(self.root)
        self.addCleanup(self.host.close)
        # The installed application: its folder holds the running executable and the marker.
        self.app = os.path.join(self.root, "install", "pexora")
        os.makedirs(self.app)
        self.installed = os.path.join(self.app, EXE_NAME)
        shutil.copy2(InstalledApplication.old_exe, self.installed)
        shutil.copy2(MODULE, self.app)
        with open(os.path.join(self.app, ".pexora-app"), "w") as f:
            f.write(harness.APP_ID + "\n")

    def start_updating(self, env=None):
        """The installed build on the update scenario, against the host: it checks,
        downloads and installs the release the host publishes."""
        document = os.path.join(self.root, "update.e2e.json")
        with open(document, "w") as f:
            json.dump({"scenario": "update", "target": NEW_VERSION}, f)
        with open(self.host.pub, "rb") as f:
            pubkey = b64(f.read())
        shell = harness.Shell(exe=self.installed, args=[document], env={
            "PEXORA_TEST_UPDATE_ENDPOINT": self.host.url("latest.json"),
            "PEXORA_TEST_UPDATE_PUBKEY": pubkey,
            "PEXORA_TEST_CA_BUNDLE": self.host.ca,
            **(env or {}),
        })
        self.addCleanup(shell.close)
        return shell


class SelfUpdate(InstalledApplication):

    def kill_restarted(self):
        """Ends every process still running from the application folder, with its group."""
        deadline = time.monotonic() + harness.bound(10)
        while time.monotonic() < deadline:
            pids = processes_running(self.installed)
            if not pids:
                return
            for pid in pids:
                for kill in (lambda: os.killpg(pid, signal.SIGKILL), lambda: os.kill(pid, signal.SIGKILL)):
                    try:
                        kill()
                    except OSError:
                        pass
            time.sleep(0.1)

    def update_and_restart(self, env=None):
        """Starts the old build, which checks, downloads and installs the new one and confirms
        the close; answers the shell, whose markers include the restarted process's."""
        self.host.publish(NEW_EXE, NEW_VERSION)
        shell = self.start_updating(env)
        self.addCleanup(self.kill_restarted)  # runs first: the restarted process shares the pipes

        before = shell.marker("update-status", timeout=120, where=status_of(OLD_VERSION))["status"]
        self.assertEqual(before["phase"], "idle", before)
        self.assertTrue(before["updaterConfigured"], before)

        steps = {}
        for step in ("updater_check", "updater_download", "updater_install_and_restart"):
            steps[step] = shell.marker("step", timeout=60, where=lambda m, s=step: m["step"] == s)
            self.assertTrue(steps[step]["ok"], f"{steps[step]}\n{shell.output()}")
        self.assertEqual(steps["updater_check"]["value"]["availableVersion"], NEW_VERSION)
        self.assertEqual(steps["updater_download"]["value"]["phase"], "ready")
        self.assertIsNone(steps["updater_install_and_restart"]["value"])
        shell.marker("confirmed", timeout=30)
        return shell

    def test_old_build_updates_itself_and_restarts_into_the_new_one(self):
        shell = self.update_and_restart()
        old_pid = shell.proc.pid

        # The old process leaves on its own; the new build starts from the same folder.
        self.assertEqual(shell.wait_exit(timeout=60), 0)
        after = shell.marker("update-status", timeout=120, where=status_of(NEW_VERSION))["status"]
        self.assertEqual(after["phase"], "idle", after)
        phases = [m["phase"] for m in shell.markers if m.get("kind") == "updater"]
        self.assertIn("installing", phases)
        self.assertNotIn("error", phases, shell.output())

        restarted = shell.wait_for(lambda s: processes_running(self.installed), timeout=10,
                                   what="the restarted process")
        self.assertNotIn(old_pid, restarted)
        self.assertTrue(filecmp.cmp(self.installed, NEW_EXE, shallow=False), "the folder holds the new build")
        with open(os.path.join(self.app, ".pexora-app")) as f:
            self.assertEqual(f.read().strip(), harness.APP_ID)
        self.assertTrue(os.path.isfile(os.path.join(self.app, os.path.basename(MODULE))), "the folder keeps the module")
        # The swap leaves nothing beside the application folder.
        self.assertEqual(os.listdir(os.path.dirname(self.app)), ["pexora"])
        self.assertEqual(self.host.requested().count("/update.tar.gz"), 1)

    @harness.cost(22)
    def test_the_new_version_is_the_running_instance_while_the_old_one_still_shuts_down(self):
        # The old process stays on the bus after it started the new one, until the gate opens.
        gate = os.path.join(self.root, "teardown-gate")
        shell = self.update_and_restart({"PEXORA_TEST_TEARDOWN_GATE": gate})
        old_pid = shell.proc.pid
        after = shell.marker("update-status", timeout=120, where=status_of(NEW_VERSION))["status"]
        self.assertIsNone(shell.proc.poll(), "the old process had ended before the new one ran")
        self.assertEqual(after["phase"], "idle", after)
        with open(gate, "w"):
            pass
        self.assertEqual(shell.wait_exit(timeout=60), 0)
        restarted = processes_running(self.installed)
        self.assertEqual(len(restarted), 1, restarted)
        self.assertNotIn(old_pid, restarted)


if __name__ == "__main__":
    OLD_EXE, NEW_EXE = executables()
    InstalledApplication.old_exe = OLD_EXE
    if not os.path.isfile(MODULE):
        sys.exit("PEXORA_TEST_UPDATER_MODULE must name the updater module")
    unittest.main(verbosity=2)
