#!/usr/bin/env python3
"""Fails when a dashboard page's module imports another page's module.

A page is one folder directly under pages/ (pages/home/, pages/chat/, ...) with everything below it: the page's
index, its cards and their parts (pages/chat/bot/markup.js belongs to the chat page like pages/chat/bot.js). A
page may import its own modules and lib/; what one page tells another goes through the bus in lib/refresh.js or a
lib/ module both import. A lib/ module imports only lib/, so no road between pages runs through it.
Usage: check-page-imports.py <ui folder>
"""
import pathlib
import posixpath
import re
import sys

# Static imports and re-exports (one or more lines up to the quoted address), bare imports and dynamic imports.
IMPORT = re.compile(r'''(?:\bimport|\bexport)\s+(?:[\w*{}\s,$]+?\s+from\s+)?['"]([^'"]+)['"]'''
                    r'''|\bimport\s*\(\s*['"]([^'"]+)['"]''')
LINE_COMMENT = re.compile(r'(?m)^\s*//.*$')
BLOCK_COMMENT = re.compile(r'/\*.*?\*/', re.S)


def owner(rel):
    """The page a file under the ui folder belongs to ('pages/chat'), 'lib', or None for the rest."""
    parts = rel.split('/')
    if parts[0] == 'pages' and len(parts) > 2:
        return 'pages/' + parts[1]
    if parts[0] == 'lib':
        return 'lib'
    return None


def imports(text):
    # Comments go, their line breaks stay, so the numbers are the file's.
    text = BLOCK_COMMENT.sub(lambda m: '\n' * m.group(0).count('\n'), LINE_COMMENT.sub('', text))
    for match in IMPORT.finditer(text):
        yield text.count('\n', 0, match.start()) + 1, match.group(1) or match.group(2)


def violations(ui):
    found = []
    for file in sorted(ui.rglob('*.js')):
        rel = file.relative_to(ui).as_posix()
        mine = owner(rel)
        if mine is None:
            continue
        for number, address in imports(file.read_text(errors='replace')):
            if not address.startswith('.'):
                continue
            target = posixpath.normpath(posixpath.join(posixpath.dirname(rel), address))
            theirs = owner(target)
            if mine == 'lib':
                if theirs != 'lib':
                    found.append(f'{rel}:{number}: lib/ imports {target}; a lib/ module imports only lib/')
            elif theirs not in (mine, 'lib'):
                whose = f'the {theirs[6:]} page' if theirs else 'no page (the frame or the entry module)'
                found.append(f'{rel}:{number}: the {mine[6:]} page imports {target} of {whose}')
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = violations(pathlib.Path(argv[1]))
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} import(s) across dashboard pages: a page is a folder under pages/ with all below it; '
              f'it imports only its own modules and lib/ (tell another page through lib/refresh.js)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
