"""The dashboard page import check on a tiny tree: a page imports its own modules (its cards' parts too) and lib/,
never another page's module, and lib/ imports only lib/."""
import pathlib
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE.parent.parent / 'scripts' / 'check-page-imports.py'


def run(tree):
    return subprocess.run([sys.executable, str(CHECK), str(HERE / 'fixtures' / tree / 'ui')],
                          capture_output=True, text=True)


class CheckPageImports(unittest.TestCase):
    def test_a_page_imports_only_its_own_modules_and_lib(self):
        result = run('page-imports')
        self.assertEqual(result.returncode, 1)
        # A card's part importing its card and the card its part (pages/home/), the chat page's own parts, lib/, a
        # commented-out import and a quoted look-alike pass; a static import over several lines, a re-export and a
        # dynamic import of another page do not, nor a lib/ module importing a page.
        self.assertEqual(result.stdout.splitlines(), [
            'lib/leak.js:1: lib/ imports pages/home/card.js; a lib/ module imports only lib/',
            'pages/chat/chat/wiring.js:1: the chat page imports pages/home/card.js of the home page',
            'pages/chat/chat/wiring.js:4: the chat page imports pages/home/card/part.js of the home page',
            'pages/chat/chat/wiring.js:5: the chat page imports pages/home/card.js of the home page',
            'pages/chat/chat.js:1: the chat page imports pages/home/card.js of the home page',
            '5 import(s) across dashboard pages: a page is a folder under pages/ with all below it; it imports only '
            'its own modules and lib/ (tell another page through lib/refresh.js)',
        ])

    def test_a_tree_without_them_passes(self):
        result = run('page-imports-clean')
        self.assertEqual((result.returncode, result.stdout), (0, ''))


if __name__ == '__main__':
    unittest.main()
