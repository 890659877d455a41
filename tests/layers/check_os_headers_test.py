"""The operating-system header check on a tiny tree: platform and base may include them, another folder may not."""
import pathlib
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE.parent.parent / 'scripts' / 'check-layers.py'


def run(tree):
    return subprocess.run([sys.executable, str(CHECK), '--os-headers', str(HERE / 'fixtures' / tree / 'src')],
                          capture_output=True, text=True)


class CheckOsHeaders(unittest.TestCase):
    def test_only_platform_and_base_may_include_the_system(self):
        result = run('os-headers')
        self.assertEqual(result.returncode, 1)
        # Standard headers (<csignal> too), project headers and look-alike names pass.
        self.assertEqual(result.stdout.splitlines(), [
            'src/app/window.cpp:4: includes <sys/stat.h>, an operating-system header',
            'src/app/window.cpp:6: includes <gtk/gtk.h>, an operating-system header',
            'src/app/window.cpp:7: includes <X11/Xlib.h>, an operating-system header',
            'src/app/window.cpp:8: includes <unistd.h>, an operating-system header',
            '4 operating-system include(s) outside src/platform and src/base: call a platform interface instead',
        ])

    def test_a_tree_without_them_passes(self):
        result = run('ordered')
        self.assertEqual((result.returncode, result.stdout), (0, ''))


if __name__ == '__main__':
    unittest.main()
