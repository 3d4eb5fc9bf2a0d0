"""Drives the e2e executable: a private HOME, XDG_CONFIG_HOME and D-Bus session bus per
run, stdout read for the "E2E {json}" markers that the test page prints, signals,
second launches and `gapplication action`. Every wait ends on what it waits for and is
bounded only against a hang: each bound a test names is multiplied by PEXORA_E2E_SLACK
(default 4), so that a slow or busy machine (two cores, a sanitized -O0 build, another
check beside it) takes longer but still passes.

PEXORA_E2E_DISPLAY=wayland runs the shell on a headless weston of the module's own
(GDK_BACKEND=wayland, no DISPLAY) instead of the X server the tests were started under;
there the shell's process must log no GLib warning or critical."""

import atexit
import functools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

APP_ID = "org.pexora.e2e"
MARKER = "E2E "
WAYLAND = os.environ.get("PEXORA_E2E_DISPLAY") == "wayland"
# A GLib log line of the given process: "(name:pid): Domain-WARNING **: ...".
LOG_PROBLEM = r"^\((?:[^:()]+):{pid}\): [\w-]+-(?:WARNING|CRITICAL) \*\*"
# WebKit asks for the seat's keyboard, and a headless compositor has no seat.
NO_SEAT = "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed"

SLACK = float(os.environ.get("PEXORA_E2E_SLACK", "4"))


def bound(seconds):
    """A test's bound on a wait, in seconds, as a hang guard for this machine."""
    return seconds * SLACK


x11_only = unittest.skipIf(WAYLAND, "needs X11 tools (xdotool, xprop) or an input device")
wayland_only = unittest.skipUnless(WAYLAND, "runs on Wayland")


def cost(seconds):
    """Marks a case that takes tens of seconds, with about how long it takes in the check's
    eight-core suite. ctest starts the costliest cases first (its COST), so that none is left
    running alone at the end of a parallel run; nothing but the order depends on it."""
    return lambda test: test


def _project_version():
    """The version set in project() of the top CMakeLists.txt, which the build compiles in."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(top, encoding="utf-8") as f:
        return re.search(r"project\(pexora VERSION ([0-9.]+)", f.read()).group(1)


VERSION = _project_version()


def executable():
    """The executable given on the command line (taken out of unittest's arguments)."""
    for i, arg in enumerate(sys.argv[1:], 1):
        if os.path.isfile(arg) and os.access(arg, os.X_OK):
            del sys.argv[i]
            return os.path.abspath(arg)
    return os.environ.get("PEXORA_E2E_EXE", "pexora_e2e")


def private_display(test):
    """An X server of the test's own: tests running side by side on one display take the
    keyboard focus from each other, and typed keys would land in their windows. It never
    resets (an X server resets when its last client leaves, such as the probe below, and turns
    away a client that connects meanwhile). The server is taken once a client has connected to
    it: with X servers starting and stopping side by side, one that named its display could
    still turn clients away, and the next is tried."""
    problems = []
    for _ in range(3):
        log = tempfile.TemporaryFile(mode="w+")
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten",
                                   "tcp", "-noreset"], pass_fds=(write,), stdout=log, stderr=log)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        display = ":" + number
        end = time.monotonic() + bound(15)
        while number and server.poll() is None and time.monotonic() < end:
            if subprocess.run(["xprop", "-display", display, "-root", "-len", "0"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                test.addCleanup(log.close)
                test.addCleanup(server.wait, 10)
                test.addCleanup(server.terminate)
                return display
            time.sleep(0.1)
        server.terminate()
        server.wait(10)
        log.seek(0)
        problems.append(f"display '{display}' (exit {server.returncode}): {log.read()}")
        log.close()
    raise RuntimeError("no private X server took a client:\n" + "\n".join(problems))


class Weston:
    """A weston on a private runtime folder: headless, or with `x_display` a window on that
    X server whose keyboard and pointer become a real Wayland seat (driven by xdotool)."""

    def __init__(self, x_display=None):
        self.runtime = tempfile.mkdtemp(prefix="pexora-wl-")  # mode 0700, as Wayland wants
        self.socket = "pexora-e2e"
        self.log = open(os.path.join(self.runtime, "weston.log"), "w+")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        if x_display:
            env["DISPLAY"] = x_display
            backend = ["--backend=x11-backend.so", "--use-pixman"]
        else:
            env.pop("DISPLAY", None)
            backend = ["--backend=headless-backend.so"]
        self.proc = subprocess.Popen(
            ["weston", *backend, f"--socket={self.socket}", "--width=1920", "--height=1080", "--idle-time=0",
             "--no-config"], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        path = os.path.join(self.runtime, self.socket)
        end = time.monotonic() + bound(15)
        while not os.path.exists(path):
            if time.monotonic() > end or self.proc.poll() is not None:
                self.log.seek(0)
                raise RuntimeError(f"weston did not start ({self.proc.poll()}):\n{self.log.read()}")
            time.sleep(0.02)

    def env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"}

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def wayland_seat(test):
    """A weston with a real seat: its window on an X server of the test's own, which has the
    X focus, so that keys typed there with xdotool go to the surface weston gives the
    keyboard. Answers the shell's environment and the one to run xdotool in. The X focus is
    set before the shell starts: moving it later takes the keyboard from the shell a moment."""
    display = private_display(test)
    compositor = Weston(x_display=display)
    test.addCleanup(compositor.close)
    x_env = dict(os.environ, DISPLAY=display)
    xdotool = functools.partial(subprocess.run, env=x_env, capture_output=True, text=True, timeout=bound(15))
    window = xdotool(["xdotool", "search", "--sync", "--class", "Weston"]).stdout.split()[0]
    xdotool(["xdotool", "mousemove", "--window", window, "960", "540"])
    xdotool(["xdotool", "windowfocus", "--sync", window])
    return compositor.env(), x_env


_weston = None


def weston():
    """The module's compositor, started on first use."""
    global _weston
    if _weston is None:
        _weston = Weston()
        atexit.register(_weston.close)
    return _weston


class PrivateBus:
    """A session bus of our own, so runs never meet another instance."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Shell:
    def __init__(self, exe=None, args=(), env=None, cwd=None, wayland=None):
        self.exe = exe or EXE
        self.wayland = WAYLAND if wayland is None else wayland
        self.home = tempfile.mkdtemp(prefix="pexora-e2e-")
        self.bus = PrivateBus()
        self.env = dict(os.environ)
        # A headless compositor has no seat; a test's own compositor may have one.
        self.seatless = self.wayland and not (env and "WAYLAND_DISPLAY" in env)
        if self.wayland:
            self.env.pop("DISPLAY", None)
            if self.seatless:
                self.env.update(weston().env())
        else:
            for name in ("WAYLAND_DISPLAY", "GDK_BACKEND"):
                self.env.pop(name, None)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "PEXORA_WEBVIEW_CONSOLE": "1",
            "GTK_A11Y": "none",
            "NO_AT_BRIDGE": "1",
            # On a sanitized build: GTK, WebKit and fontconfig keep allocations to the end that
            # LeakSanitizer reports; leaks are checked by the unit tests on the fake backend.
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
        })
        if env:
            self.env.update(env)
        self.lines = []
        self.markers = []
        self._cv = threading.Condition()
        self._seen = 0
        self.proc = subprocess.Popen([self.exe, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=self.env, cwd=cwd or self.home, text=True, errors="replace")
        self.stderr = []
        self._readers = [threading.Thread(target=self._read, args=(stream, is_err), daemon=True)
                         for stream, is_err in ((self.proc.stdout, False), (self.proc.stderr, True))]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, is_err):
        for line in stream:
            line = line.rstrip("\n")
            with self._cv:
                (self.stderr if is_err else self.lines).append(line)
                # WebKit writes console messages to stderr.
                at = line.find(MARKER)
                if at >= 0:
                    try:
                        self.markers.append(json.loads(line[at + len(MARKER):]))
                    except ValueError:
                        pass
                self._cv.notify_all()
        with self._cv:
            self._cv.notify_all()

    def wait_for(self, predicate, timeout=30, what="condition"):
        """Waits until predicate(self) is true; fails the test with the output when
        bound(timeout) has passed."""
        end = time.monotonic() + bound(timeout)
        with self._cv:
            while True:
                result = predicate(self)
                if result:
                    return result
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}\n{self.output()}")
                self._cv.wait(min(left, 0.2))

    def marker(self, kind, timeout=30, where=lambda m: True):
        """The first marker of `kind` (that passes `where`)."""
        def find(s):
            return next((m for m in s.markers if m.get("kind") == kind and where(m)), None)
        return self.wait_for(find, timeout, f"marker {kind}")

    def line(self, text, timeout=30):
        return self.wait_for(lambda s: next((l for l in s.lines if text in l), None), timeout, repr(text))

    def count_lines(self, text):
        with self._cv:
            return sum(1 for l in self.lines if text in l)

    def output(self):
        return "--- stdout\n" + "\n".join(self.lines[-80:]) + "\n--- stderr\n" + "\n".join(self.stderr[-40:])

    def send_signal(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)

    def action(self, name, parameter=None, timeout=15):
        cmd = ["gapplication", "action", APP_ID, name]
        if parameter is not None:
            cmd.append(str(parameter))
        return subprocess.run(cmd, env=self.env, timeout=bound(timeout), capture_output=True, text=True)

    def launch_again(self, args=(), cwd=None, timeout=30):
        """A second start of the executable; it hands its command line to this one."""
        return subprocess.run([self.exe, *args], env=self.env, cwd=cwd or self.home, timeout=bound(timeout),
                              capture_output=True, text=True)

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(bound(timeout))
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the process did not exit\n{self.output()}")

    def still_running_after(self, seconds):
        """True when the process is still running `seconds` from now (a fixed wait: a slow
        machine only makes it check less)."""
        try:
            self.proc.wait(seconds)
            return False
        except subprocess.TimeoutExpired:
            return True

    def log_problems(self):
        """GLib warnings and criticals of the shell's own process (not of its web processes)."""
        pattern = re.compile(LOG_PROBLEM.format(pid=self.proc.pid))
        with self._cv:
            lines = list(self.stderr)
        return [l for l in lines if pattern.match(l) and not (self.seatless and NO_SEAT in l)]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        # The last lines, a late warning among them, are still on their way; web processes
        # that outlive the shell for a moment may hold the pipes a little longer.
        for reader in self._readers:
            reader.join(2)
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()
        self.bus.close()
        self.bus.proc.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)
        problems = self.log_problems() if self.wayland else []
        if problems:
            raise AssertionError("the shell logged on Wayland:\n" + "\n".join(problems))


class ShellTest(unittest.TestCase):
    """Starts one shell per test (self.shell) and always ends it."""

    args = ()
    env = None

    def start(self, args=None, env=None, cwd=None, wayland=None):
        """`wayland` True or False picks the display for this shell alone."""
        shell = Shell(args=self.args if args is None else args, env=env or self.env, cwd=cwd, wayland=wayland)
        self.addCleanup(shell.close)
        return shell


def main():
    global EXE
    EXE = executable()
    unittest.main(verbosity=2)


EXE = None


def url_handler_env(test):
    """An environment in which the desktop's handler for http and https addresses is a
    script, registered through a desktop entry and mimeapps.list of the test's own XDG
    folders, that records each call as "<argument count>|<first argument>", and in which
    no xdg-open can be found on the PATH. Answers (env, record path)."""
    root = tempfile.mkdtemp(prefix="pexora-links-")
    test.addCleanup(shutil.rmtree, root, True)
    data, config, empty = (os.path.join(root, name) for name in ("data", "config", "bin"))
    os.makedirs(os.path.join(data, "applications"))
    os.makedirs(config)
    os.makedirs(empty)
    record = os.path.join(root, "opened.txt")
    handler = os.path.join(root, "browser.sh")
    with open(handler, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '{record}'\n")
    os.chmod(handler, 0o755)
    with open(os.path.join(data, "applications", "pexora-test-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                f"Exec={handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=pexora-test-browser.desktop\n"
                "x-scheme-handler/https=pexora-test-browser.desktop\n")
    return {"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config, "PATH": empty}, record


def scaled_weston(test, scale):
    """A headless weston of the test's own whose output has the scale factor `scale` (on
    Wayland the scale comes from the output; GDK_SCALE is X11's). Answers the shell's
    environment. Like the module's compositor it has no seat."""
    runtime = tempfile.mkdtemp(prefix="pexora-wl-")
    test.addCleanup(shutil.rmtree, runtime, True)
    log = tempfile.TemporaryFile(mode="w+")
    test.addCleanup(log.close)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    for name in ("WAYLAND_DISPLAY", "DISPLAY"):
        env.pop(name, None)
    proc = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--socket=pexora-e2e", "--width=1920", "--height=1080",
         f"--scale={scale}", "--idle-time=0", "--no-config"], env=env, stdout=log, stderr=subprocess.STDOUT)
    test.addCleanup(proc.wait, 10)
    test.addCleanup(proc.terminate)
    end = time.monotonic() + bound(15)
    while not os.path.exists(os.path.join(runtime, "pexora-e2e")):
        if time.monotonic() > end or proc.poll() is not None:
            log.seek(0)
            raise RuntimeError(f"weston did not start ({proc.poll()}):\n{log.read()}")
        time.sleep(0.02)
    return {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "pexora-e2e", "GDK_BACKEND": "wayland"}
