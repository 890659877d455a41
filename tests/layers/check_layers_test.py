"""The layer check on two tiny trees: one whose includes run downward, one with a deliberate upward include."""
import pathlib
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE.parent.parent / 'scripts' / 'check-layers.py'
LAYERS = HERE / 'fixtures' / 'layers.txt'


def run(tree, layers=LAYERS):
    return subprocess.run([sys.executable, str(CHECK), str(HERE / 'fixtures' / tree / 'src'), str(layers)],
                          capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_downward_includes_pass(self):
        result = run('ordered')
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, '')

    def test_an_upward_include_fails_and_names_its_line(self):
        result = run('upward')
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            'src/low/low.hpp:3: low includes "high/", which is above it',
            '1 break(s) of the layer order in ' + str(LAYERS) + ', lowest first: low < high',
        ])

    def test_a_folder_missing_from_the_order_fails(self):
        only_low = HERE / 'fixtures' / 'only-low.txt'
        result = run('ordered', only_low)
        self.assertEqual(result.returncode, 1)
        self.assertIn('src/high: folder missing from the layer order', result.stdout)


if __name__ == '__main__':
    unittest.main()
