"""A state file that is no small regular file (a FIFO, a link to /dev/zero, a huge sparse
file) neither holds up the start nor is replaced at the end; the shell says why it left it."""

import json
import os
import shutil
import signal
import tempfile

import harness


def fifo(path):
    os.mkfifo(path)


def link_to_zero(path):
    os.symlink("/dev/zero", path)


def sparse(path):
    with open(path, "w") as f:
        f.write("{")
    os.truncate(path, 300 << 20)


class StateFiles(harness.ShellTest):
    @harness.cost(23)
    def test_an_odd_state_file_neither_stops_the_start_nor_is_replaced(self):
        for make in (fifo, link_to_zero, sparse):
            with self.subTest(make.__name__):
                root = tempfile.mkdtemp(prefix="pexora-state-")
                self.addCleanup(shutil.rmtree, root, True)
                config = os.path.join(root, "config")
                os.makedirs(os.path.join(config, harness.APP_ID))
                state = os.path.join(config, harness.APP_ID, "window-state.json")
                make(state)
                before = os.lstat(state)
                document = os.path.join(root, "close.e2e.json")
                with open(document, "w") as f:
                    json.dump({"scenario": "close"}, f)

                shell = self.start(args=[document], env={"XDG_CONFIG_HOME": config})
                shell.marker("close-listening", timeout=90)
                said = lambda s: [l for l in s.stderr if "window-state.json" in l]
                shell.wait_for(lambda s: any("not read" in l for l in said(s)), 60, "the line about the state file")
                shell.send_signal(signal.SIGTERM)
                self.assertEqual(shell.wait_exit(timeout=60), 0, shell.output())
                after = os.lstat(state)
                self.assertEqual((after.st_ino, after.st_mode, after.st_size),
                                 (before.st_ino, before.st_mode, before.st_size), "the state file was replaced")


if __name__ == "__main__":
    harness.main()
