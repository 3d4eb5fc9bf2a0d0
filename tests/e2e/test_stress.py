"""A hostile page, seeded (web/scenarios/stress.js): every command and framework operation
with valid and hostile arguments, 64 calls in flight on both roads, the settings window
opened and closed in bursts, a heartbeat that must keep answering, then a clean quit through
the close handshake; and two small cases of the same page: the settings window closed while it
opens, and a menu shown over a window that then goes. Meant for the sanitized build, where a
fault ends the process.

PEXORA_STRESS_SEEDS (comma-separated, default "1,2") and PEXORA_STRESS_SECONDS (per seed,
default 12) make a longer run by hand."""

import json
import os
import signal

import harness

SEEDS = [int(s) for s in os.environ.get("PEXORA_STRESS_SEEDS", "1,2").split(",") if s.strip()]
SECONDS = float(os.environ.get("PEXORA_STRESS_SECONDS", "12"))


class Stress(harness.ShellTest):
    def run_page(self, **spec):
        """Runs the page with `spec` to its report, then quits through the close handshake."""
        folder = harness.tempfile.mkdtemp(prefix="pexora-stress-")
        self.addCleanup(harness.shutil.rmtree, folder, True)
        doc = os.path.join(folder, "stress.e2e.json")
        with open(doc, "w") as f:
            json.dump({"scenario": "stress", "inFlight": 64, **spec}, f)
        # A display of its own, which no other test's windows or pointer reach; links go to a
        # handler that only writes them down.
        env, _ = harness.url_handler_env(self)
        env["DISPLAY"] = harness.private_display(self)
        shell = self.start(args=[doc], env=env)

        def ended(s):
            return any(m.get("kind") in ("stress-done", "scenario-error") for m in s.markers) or s.proc.poll() is not None

        shell.wait_for(ended, spec.get("seconds", 0) + 120, "the stress run to end")
        self.assertIsNone(shell.proc.poll(), f"the shell ended during the run\n{shell.output()}")
        self.assertEqual([m for m in shell.markers if m.get("kind") == "scenario-error"], [])
        done = shell.marker("stress-done")
        self.assertEqual(done["unanswered"], [], "every call settles")

        shell.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(60), 0, shell.output())
        events = [m.get("event") for m in shell.markers if m.get("kind") == "stress-lifecycle"]
        self.assertIn("before-close", events, "the quit went through the close handshake")
        # A widget left on a parent that goes crashes the shell on the next pointer event
        # that reaches it; GTK says so when the parent goes.
        with shell._cv:
            left = [l for l in shell.stderr if "still has children left" in l]
            refused = [l for l in shell.stderr if "Don't know how to handle this item" in l or "g_base64_decode" in l]
        self.assertEqual(left, [], "no widget left on a parent that went")
        self.assertEqual(refused, [], "no warning from GTK or GLib about what the shell gave them")
        return done

    @harness.cost(20)
    def test_settings_window_closed_while_it_opens(self):
        done = self.run_page(seed=1, settingsRounds=40)
        self.assertEqual([r[0] for r in done["rounds"]], [True] * 40, "each open answers")

    def test_menu_shown_over_a_window_that_goes(self):
        done = self.run_page(seed=1, popupRounds=10)
        self.assertEqual(done["rounds"], [[True, True, True]] * 10)

    def test_calls_of_a_page_keep_their_order(self):
        """Large calls (bodies read off the main thread) each followed at once by a small one
        on the same road: the small one takes effect last, on both roads, while another
        window's heartbeat keeps answering."""
        done = self.run_page(seed=1, orderRounds=3)
        for r in done["rounds"]:
            self.assertEqual(r["ok"], [True] * 8, r)
            self.assertTrue(r["title"] and r["text"], f"the later title and text stay: {r}")
        # The big payload, then the small one, each round and road.
        self.assertEqual(done["delivered"][0::2], [40000] * 6)
        self.assertTrue(all(n < 10 for n in done["delivered"][1::2]), done["delivered"])
        self.assertGreater(done["beats"]["calls"], 0)
        self.assertEqual(done["beats"]["missed"], 0, "the other window's calls do not wait")
        for cut in done["cut"]:
            self.assertTrue(0 < cut["length"] < 40000 and cut["prefix"] and cut["whole"], cut)
        self.assertEqual(done["noBytes"], "message")

    def run_seed(self, seed):
        done = self.run_page(seed=seed, seconds=SECONDS)
        print(f"seed {seed}: {done['calls']} calls ({done['ok']} answered, {done['rejected']} rejected), "
              f"{done['bursts']} settings bursts, heartbeat {done['heartbeat']}", flush=True)
        self.assertGreater(done["heartbeat"]["calls"], 0)
        self.assertEqual(done["heartbeat"]["missed"], 0, "the heartbeat always answers")
        self.assertEqual(len(done["byName"]), done["names"], "every name is called")

    @harness.cost(36)
    def test_hostile_page_cannot_end_or_freeze_the_shell(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                self.run_seed(seed)


if __name__ == "__main__":
    harness.main()
