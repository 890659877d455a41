#!/usr/bin/env python3
"""Fails when a file of src/ outside src/platform and src/base includes an operating-system or desktop header.

The operating system stays behind src/platform (and the file, clock and thread-name calls of src/base), so that a
port to another system is one folder of work. Standard C and C++ headers (<cstdio>, <csignal>...) are portable and
pass. Usage: check-os-headers.py <src folder>
"""
import pathlib
import re
import sys

ALLOWED = {'platform', 'base'}
SOURCES = {'.cpp', '.hpp', '.h', '.cc', '.inc'}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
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


def is_os_header(name):
    return name in OS_FILES or name.startswith(OS_FOLDERS) or name.startswith(('gtk', 'webkit'))


def violations(src):
    found = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir() and p.name not in ALLOWED):
        for file in sorted(folder.rglob('*')):
            if file.suffix not in SOURCES or not file.is_file():
                continue
            for number, line in enumerate(file.read_text(errors='replace').splitlines(), 1):
                match = INCLUDE.match(line)
                if match and is_os_header(match.group(1)):
                    found.append(f'{file.relative_to(src.parent)}:{number}: includes <{match.group(1)}>, '
                                 f'an operating-system header')
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = violations(pathlib.Path(argv[1]))
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} operating-system include(s) outside src/platform and src/base: '
              f'call a platform interface instead')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
