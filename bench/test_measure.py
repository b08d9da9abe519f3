"""The benchmark's helpers take each program's own time, never the simulator's pauses.

Against a line paced at a known speed, the loader's and the minimal loader's seconds
are the line time, give or take the machine's scheduling, while the simulator's own
seconds for the same box hold the 2 s of silence it waits for after the clock stamp.
A box the simulator fails gives no figure. Run as: python3 bench/test_measure.py BUILD
"""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

TOOLS = None
BAUD = 115200
BLOCK = 4096
SIZE = 24 * 1024  # about 2.2 s of line at 115200


class OwnClocks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.img = measure.image(os.path.join(cls.dir.name, "paced.sdl"), SIZE)
        cls.line = measure.wire_seconds(SIZE, BLOCK, BAUD)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def simulators_seconds(self, output):
        return float(re.search(r"boxsim: OK \d+ bytes in \d+ blocks, ([0-9.]+) s", output).group(1))

    def check_paced(self, seconds, box_output):
        # Never shorter than the line allows, and nowhere near the simulator's silence.
        self.assertGreater(seconds, 0.97 * self.line)
        self.assertLess(seconds, self.line + 1.0)
        # The simulator's own seconds for the same box are longer by its silence.
        self.assertGreater(self.simulators_seconds(box_output), seconds + 1.9)

    def test_the_loaders_seconds_are_its_own(self):
        box = measure.Box(TOOLS, self.img, "--baud", str(BAUD), "--block", str(BLOCK))
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "boxes.jsonl")
            run = measure.measured(measure.loader_argv(TOOLS, [box.pty], self.img, "--log", log), sample=False)
            box.verdict()
            self.assertEqual(run.code, 0)
            self.check_paced(measure.loader_own_seconds(log)[0], box.output)
        # The process ends with the box's clock stamp, not with the simulator's silence.
        self.assertLess(run.wall, self.line + 1.9)

    def test_the_minimal_loaders_seconds_are_its_own(self):
        box = measure.Box(TOOLS, self.img, "--baud", str(BAUD), "--block", str(BLOCK))
        run = measure.measured([TOOLS.stopwait, self.img, box.pty], sample=False)
        box.verdict()
        self.assertEqual(run.code, 0)
        self.check_paced(float(run.stdout.split()[-1]), box.output)

    def test_a_box_the_simulator_fails_gives_no_figure(self):
        # A loader that ends at once, leaving the box unserved.
        box = measure.Box(TOOLS, self.img, wait=1)
        self.assertEqual(measure.measured(["/bin/true"], sample=False).code, 0)
        with self.assertRaises(measure.Failed):
            box.verdict()
        # A loader that serves what the box did not ask for: its exit code is 0, its verdict FAIL.
        with self.assertRaises(measure.Failed):
            measure.stopwait_speed(TOOLS, self.img, "--fault", "data-before-start")

    def test_the_wire_time_counts_both_directions(self):
        # 1000 bytes in one block: 1000 + 4 + 8 bytes to the box, 3 + 3 + 9 from it.
        self.assertAlmostEqual(measure.wire_seconds(1000, 4096, 9600), 1027 * 10 / 9600)
        self.assertAlmostEqual(measure.wire_seconds(8192, 4096, 9600), (8192 + 18 + 18) * 10 / 9600)


if __name__ == "__main__":
    TOOLS = measure.Tools(os.path.abspath(sys.argv.pop(1)))
    unittest.main(verbosity=2)
