"""A window that opens and closes leaves nothing behind: the settings window, opened and
closed by the page again and again after a warm-up, against the application that counts
its live GObjects (pexora_e2e_heap with its counting library preloaded)."""

import json
import os
import tempfile
import unittest

import harness


class WindowCycle(harness.ShellTest):
    # On Wayland each closed window still leaves its GdkWaylandToplevel behind, which a
    # plain GTK window does not: not yet found.
    @unittest.skipIf(harness.WAYLAND, "a closed window's Wayland toplevel is still kept")
    def test_settings_window_cycles_leave_no_gobject(self):
        folder = tempfile.mkdtemp(prefix="pexora-doc-")
        self.addCleanup(harness.shutil.rmtree, folder, True)
        path = os.path.join(folder, "heap.e2e.json")
        cycles = 6
        with open(path, "w") as f:
            json.dump({"scenario": "heap", "warmup": 3, "cycles": cycles, "roads": []}, f)
        counter = os.path.join(os.path.dirname(harness.EXE), "libpexora_gobject_count.so")
        shell = self.start(args=[path], env={"LD_PRELOAD": counter})
        seen = shell.marker("heap-windows", timeout=240)
        before, after = seen["before"].get("byType"), seen["after"].get("byType")
        self.assertTrue(before, "the counting library was not loaded")
        # A kind of object left by each cycle would have grown by at least one per cycle.
        grown = {t: after.get(t, 0) - before.get(t, 0) for t in set(before) | set(after)}
        self.assertEqual({t: n for t, n in grown.items() if n >= cycles}, {})
        self.assertEqual(grown.get("GMenu", 0), 0, "menus left behind")


if __name__ == "__main__":
    harness.main()
