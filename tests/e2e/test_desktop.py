"""The application at home on a desktop: the install into a folder whose name has a space
(desktop entry, D-Bus service, icons, stripped executable) and the uninstall that leaves
nothing of it; a launcher action that starts the application through D-Bus and reaches the
page; `gapplication launch` while it runs, and the startup id of a launch handed to the
window it brings back; the pages' storage of an earlier version moved under the id.

Arguments: the e2e executable, then the application built beside the install scripts."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import harness
from test_keys_menus import window_manager

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
APP = None  # the application that scripts/install-app.sh installs (its build folder's)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def has_symbols(path):
    sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True).stdout
    return ".symtab" in sections


class Install(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pexora-install-")
        self.addCleanup(harness.shutil.rmtree, self.home, True)
        self.data = os.path.join(self.home, "data")
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data,
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        PEXORA_BUILD_DIR=os.path.dirname(APP))
        with open(os.path.join(os.path.dirname(APP), "CMakeCache.txt")) as f:
            self.app_id = re.search(r"^PEXORA_APP_ID:STRING=(.*)$", f.read(), re.M).group(1)

    def script(self, name, folder):
        done = subprocess.run([os.path.join(ROOT, "scripts", name), folder], env=self.env, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def mentions(self, *needles):
        """Files below the data folder whose path or text names one of `needles`."""
        found = []
        for top, _, files in os.walk(self.data):
            for name in files:
                path = os.path.join(top, name)
                with open(path, "rb") as f:
                    text = f.read()
                if any(n in path or n.encode() in text for n in needles):
                    found.append(path)
        return found

    def test_install_into_a_folder_with_a_space_and_uninstall_leave_nothing(self):
        folder = os.path.join(self.home, "my apps", "岚芽 $pexora")
        self.script("install-app.sh", folder)

        exe = os.path.join(folder, "pexora")
        self.assertTrue(os.access(exe, os.X_OK))
        self.assertFalse(has_symbols(exe), "the installed executable is stripped")
        with open(os.path.join(folder, ".pexora-app")) as f:
            self.assertEqual(f.read().strip(), self.app_id)

        entry = os.path.join(self.data, "applications", self.app_id + ".desktop")
        valid = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((valid.returncode, valid.stdout), (0, ""), valid.stdout + valid.stderr)
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        exec_line = re.search(r"^Exec=(.*)$", text, re.M).group(1)
        self.assertEqual(exec_line, f'"{folder[:folder.index("$")]}\\\\${folder[folder.index("$") + 1:]}/pexora" %F')
        for line in ("DBusActivatable=true", "StartupNotify=true", f"StartupWMClass={self.app_id}",
                     f"Icon={self.app_id}"):
            self.assertIn(line + "\n", text)
        mime = re.search(r"^MimeType=(.*)$", text, re.M).group(1).split(";")
        for other in ("text/plain", "application/json", "text/markdown"):
            self.assertNotIn(other, mime, "only the application's own types default to it")

        service = os.path.join(self.data, "dbus-1", "services", self.app_id + ".service")
        with open(service) as f:
            self.assertIn(f"Name={self.app_id}\n", f.read())

        icons = os.path.join(self.data, "icons", "hicolor")
        for size in SIZES:
            self.assertEqual(png_size(os.path.join(icons, f"{size}x{size}", "apps", self.app_id + ".png")),
                             (size, size))
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable", "apps", self.app_id + ".svg")))
        self.assertTrue(os.path.isfile(os.path.join(icons, "symbolic", "apps", self.app_id + "-symbolic.svg")))
        self.assertTrue(self.mentions(self.app_id))

        said = self.script("uninstall-app.sh", folder)
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(self.mentions(self.app_id, folder), [])
        self.assertFalse(os.path.exists(os.path.join(self.data, "icons")), "the icon folders it made are gone")
        self.assertIn(os.path.join(self.env["XDG_CONFIG_HOME"], self.app_id), said, "it says where the data stays")

    def test_install_refuses_a_folder_holding_other_files(self):
        folder = os.path.join(self.home, "apps")
        os.makedirs(folder)
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("mine")
        done = subprocess.run([os.path.join(ROOT, "scripts", "install-app.sh"), folder], env=self.env,
                              capture_output=True, text=True, timeout=120)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(os.listdir(folder), ["notes.txt"])
        # Nor does the uninstall take a folder that is not an application's.
        done = subprocess.run([os.path.join(ROOT, "scripts", "uninstall-app.sh"), folder], env=self.env,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(os.listdir(folder), ["notes.txt"])


class ActivatedBus:
    """A session bus that starts the e2e application for a request as a desktop's would,
    through a D-Bus service file; what the started application prints is read here."""

    def __init__(self, test, env):
        root = tempfile.mkdtemp(prefix="pexora-bus-")
        test.addCleanup(harness.shutil.rmtree, root, True)
        services = os.path.join(root, "services")
        os.makedirs(services)
        with open(os.path.join(services, harness.APP_ID + ".service"), "w") as f:
            f.write(f'[D-BUS Service]\nName={harness.APP_ID}\nExec="{harness.EXE}" --gapplication-service\n')
        config = os.path.join(root, "session.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                    f"<servicedir>{services}</servicedir>"
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        # The bus starts the application with its own environment.
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     errors="replace")
        test.addCleanup(self.close)
        self.lines = []
        self.cv = threading.Condition()
        self.address = None
        threading.Thread(target=self.read, daemon=True).start()
        self.address = self.wait_for(lambda: next((l for l in self.lines if l.startswith("unix:")), None),
                                     "the bus address")

    def read(self):
        for line in self.proc.stdout:
            with self.cv:
                self.lines.append(line.rstrip("\n"))
                self.cv.notify_all()

    def wait_for(self, predicate, what, timeout=120):
        end = time.monotonic() + timeout
        with self.cv:
            while True:
                found = predicate()
                if found:
                    return found
                if time.monotonic() > end:
                    raise AssertionError(f"timed out waiting for {what}\n" + "\n".join(self.lines[-60:]))
                self.cv.wait(0.2)

    def owner_pid(self):
        done = subprocess.run(["gdbus", "call", "--address", self.address, "--dest", "org.freedesktop.DBus",
                               "--object-path", "/org/freedesktop/DBus", "--method",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", harness.APP_ID],
                              capture_output=True, text=True, timeout=15)
        match = re.search(r"uint32 (\d+)", done.stdout)
        return int(match.group(1)) if match else None

    def close(self):
        pid = self.owner_pid() if self.proc.poll() is None else None
        if pid:
            os.kill(pid, signal.SIGKILL)
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Launcher(harness.ShellTest):
    def test_an_action_starts_the_application_and_reaches_the_page(self):
        home = tempfile.mkdtemp(prefix="pexora-e2e-")
        self.addCleanup(harness.shutil.rmtree, home, True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   PEXORA_WEBVIEW_CONSOLE="1", GTK_A11Y="none", NO_AT_BRIDGE="1",
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0"))
        if harness.WAYLAND:
            env.pop("DISPLAY", None)
            env.update(harness.weston().env())
        bus = ActivatedBus(self, env)
        done = subprocess.run(["gapplication", "action", harness.APP_ID, "dock-new-document"],
                              env=dict(env, DBUS_SESSION_BUS_ADDRESS=bus.address), capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        marker = bus.wait_for(lambda: next((l for l in bus.lines if '"launcher-action"' in l), None),
                              "the action at the page")
        self.assertIn('"payload":{"kind":"new-document"}', marker.replace(" ", ""))

    def test_launch_while_running_is_handled_without_a_warning(self):
        shell = self.start()
        shell.marker("ready", timeout=120)
        done = subprocess.run(["gapplication", "launch", harness.APP_ID], env=shell.env, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        # GLib warns before it answers the launch: everything the process wrote by then is
        # read once it has ended.
        shell.proc.kill()
        shell.proc.wait(30)
        for reader in shell._readers:
            reader.join(30)
        self.assertEqual([l for l in shell.stderr if "activate" in l], [])

    def test_an_earlier_versions_page_storage_moves_under_the_application_id(self):
        root = tempfile.mkdtemp(prefix="pexora-storage-")
        self.addCleanup(harness.shutil.rmtree, root, True)
        data, cache = os.path.join(root, "data"), os.path.join(root, "cache")
        for base in (data, cache):
            os.makedirs(os.path.join(base, "pexora", "storage"))
            with open(os.path.join(base, "pexora", "storage", "kept"), "w") as f:
                f.write(base)
        # A folder under the id already there is never written over.
        os.makedirs(os.path.join(cache, harness.APP_ID))
        shell = self.start(env={"XDG_DATA_HOME": data, "XDG_CACHE_HOME": cache})
        shell.marker("ready", timeout=120)
        with open(os.path.join(data, harness.APP_ID, "storage", "kept")) as f:
            self.assertEqual(f.read(), data)
        self.assertFalse(os.path.exists(os.path.join(data, "pexora")))
        self.assertTrue(os.path.isfile(os.path.join(cache, "pexora", "storage", "kept")))
        self.assertFalse(os.path.exists(os.path.join(cache, harness.APP_ID, "storage")))

    @harness.x11_only
    def test_a_launch_brings_the_window_back_with_its_startup_id(self):
        display = harness.private_display(self)
        window_manager(self, display)
        shell = self.start(env={"DISPLAY": display})
        shell.marker("ready", timeout=120)

        def run(*cmd):
            return subprocess.run(list(cmd), env=shell.env, capture_output=True, text=True, timeout=15).stdout

        # The window's class is the application id the desktop entry names as StartupWMClass.
        window = shell.wait_for(lambda s: run("xdotool", "search", "--onlyvisible", "--class", harness.APP_ID).split(),
                                timeout=120, what="the main window")[0]
        run("xdotool", "windowminimize", "--sync", window)
        shell.wait_for(lambda s: "_NET_WM_STATE_HIDDEN" in run("xprop", "-id", window, "_NET_WM_STATE"), 120,
                       "the window minimised")
        startup_id = "pexora-test-launch_TIME4242"
        done = subprocess.run(["gapplication", "launch", harness.APP_ID],
                              env=dict(shell.env, DESKTOP_STARTUP_ID=startup_id), capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        shell.wait_for(lambda s: startup_id in run("xprop", "-id", window, "_NET_STARTUP_ID"), 120,
                       "the startup id on the window")
        shell.wait_for(lambda s: "_NET_WM_STATE_HIDDEN" not in run("xprop", "-id", window, "_NET_WM_STATE"), 120,
                       "the window back on screen")


if __name__ == "__main__":
    harness.EXE = harness.executable()
    APP = harness.executable()
    unittest.main(verbosity=2)
