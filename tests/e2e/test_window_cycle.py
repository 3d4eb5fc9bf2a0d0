"""A window that opens and closes leaves nothing behind: the settings window, opened and
closed by the page again and again after a warm-up, against the application that counts
its live GObjects (pexora_e2e_heap with its counting library preloaded)."""

import json
import os
import tempfile

import harness


# GDK 4.8 on Wayland keeps a reference to every surface it makes, which only a backend's
# "destroyed" notice would drop and the Wayland backend never sends: any GTK window, with
# or without a web view, leaves its toplevel (and the toplevel's GL buffers) behind. One a
# cycle is GDK's; more is ours.
GDK_KEEPS = {"GdkWaylandToplevel"} if harness.WAYLAND else set()


class WindowCycle(harness.ShellTest):
    @harness.cost(40)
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
        left = {t: n for t, n in grown.items() if n >= cycles and not (t in GDK_KEEPS and n == cycles)}
        self.assertEqual(left, {})
        self.assertEqual(grown.get("GMenu", 0), 0, "menus left behind")


if __name__ == "__main__":
    harness.main()
