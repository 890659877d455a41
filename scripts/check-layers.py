#!/usr/bin/env python3
"""Fails when a folder of src/ includes a folder above it in the layer order, or, with --os-headers, when a file
outside src/platform and src/base includes an operating-system or desktop header.

The order is the layers file: one folder per line, lowest first ('#' starts a comment). A folder may include
itself and the folders listed before it. A cycle between folders always holds an include that runs upward, so
this also finds every cycle. The operating system stays behind src/platform (and the file, clock and thread-name
calls of src/base), so that a port to another system is one folder of work; standard C and C++ headers
(<cstdio>, <csignal>...) are portable and pass.
Usage: check-layers.py <src folder> <layers file> | check-layers.py --os-headers <src folder>
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
SOURCES = {'.cpp', '.hpp', '.h', '.cc', '.inc'}
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
OS_ALLOWED = {'platform', 'base'}
# POSIX and Linux headers, then the desktop's libraries (GTK, GLib, WebKitGTK, X11, PulseAudio, libnotify,
# libsecret, D-Bus), then Windows for the day there is a port.
OS_FILES = {
    'unistd.h', 'fcntl.h', 'signal.h', 'pthread.h', 'dlfcn.h', 'poll.h', 'spawn.h', 'pwd.h', 'grp.h', 'dirent.h',
    'termios.h', 'netdb.h', 'ifaddrs.h', 'syslog.h', 'sched.h', 'semaphore.h', 'wordexp.h', 'glob.h', 'execinfo.h',
    'link.h', 'utmp.h', 'libudev.h', 'glib.h', 'gio.h', 'libnotify.h', 'windows.h', 'winsock2.h', 'ws2tcpip.h',
}
OS_FOLDERS = (
    'sys/', 'netinet/', 'arpa/', 'net/', 'linux/', 'asm/', 'systemd/', 'gtk/', 'gdk/', 'gdk-pixbuf/', 'glib/',
    'gio/', 'gobject/', 'webkit/', 'webkit2/', 'jsc/', 'X11/', 'xcb/', 'pulse/', 'libnotify/', 'libsecret/',
    'dbus/', 'alsa/',
)


def read_layers(path):
    layers = []
    for line in pathlib.Path(path).read_text().splitlines():
        name = line.split('#', 1)[0].strip()
        if name:
            layers.append(name)
    return layers


def source_lines(folder):
    for file in sorted(folder.rglob('*')):
        if file.suffix not in SOURCES or not file.is_file():
            continue
        for number, line in enumerate(file.read_text(errors='replace').splitlines(), 1):
            yield file, number, line


def violations(src, layers):
    rank = {name: i for i, name in enumerate(layers)}
    found = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            found.append(f'{folder.relative_to(src.parent)}: folder missing from the layer order')
            continue
        for file, number, line in source_lines(folder):
            match = INCLUDE.match(line)
            if not match or match.group(1) not in rank:
                continue
            target = match.group(1)
            if rank[target] > rank[folder.name]:
                found.append(f'{file.relative_to(src.parent)}:{number}: {folder.name} includes "{target}/", '
                             f'which is above it')
    return found


def is_os_header(name):
    return name in OS_FILES or name.startswith(OS_FOLDERS) or name.startswith(('gtk', 'webkit'))


def os_header_violations(src):
    found = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir() and p.name not in OS_ALLOWED):
        for file, number, line in source_lines(folder):
            match = ANY_INCLUDE.match(line)
            if match and is_os_header(match.group(1)):
                found.append(f'{file.relative_to(src.parent)}:{number}: includes <{match.group(1)}>, '
                             f'an operating-system header')
    return found


def report(found, summary):
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} {summary}')
        return 1
    return 0


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if argv[1] == '--os-headers':
        return report(os_header_violations(pathlib.Path(argv[2])), 'operating-system include(s) outside '
                      'src/platform and src/base: call a platform interface instead')
    layers = read_layers(argv[2])
    return report(violations(pathlib.Path(argv[1]), layers),
                  f'break(s) of the layer order in {argv[2]}, lowest first: {" < ".join(layers)}')


if __name__ == '__main__':
    sys.exit(main(sys.argv))
