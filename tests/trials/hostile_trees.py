#!/usr/bin/env python3
"""Scans of hostile folder trees, end to end through korvane-cli scan_folders.

Builds each tree in a temporary folder, lists it in folders.txt, runs
`korvane-cli scan_folders` under /usr/bin/time and prints the wall time, the
peak resident memory and what the answer held. The correctness of each shape
is asserted by the unit tests (src/simulators/hostile_trees_posix_test.cpp);
here a summary that is not what the shape should give is flagged and fails
the run, so a figure is never shown for a wrong answer.

Usage: hostile_trees.py CLI [--packages N]
"""

import argparse
import json
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile

APP_ID = "com.tessaline.korvane.agent"
MANIFEST_READ_LIMIT = 1048576
TIMEOUT = 120  # a scan that hangs fails the case instead of the run


def make_wide(folder, count):
    os.makedirs(folder)
    manifest = b'{"title":"Livery","package_version":"1.0.0","content_type":"LIVERY"}'
    for i in range(count):
        package = os.path.join(folder, "pkg-%06d" % i)
        os.mkdir(package)
        with open(os.path.join(package, "manifest.json"), "wb") as f:
            f.write(manifest)


def make_special(folder):
    for name in ("fifo", "socket", "zero", "urandom", "loop", "plain"):
        os.makedirs(os.path.join(folder, name))
    os.mkfifo(os.path.join(folder, "fifo", "manifest.json"))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(os.path.join(folder, "socket", "manifest.json"))
    os.symlink("/dev/zero", os.path.join(folder, "zero", "manifest.json"))
    os.symlink("/dev/urandom", os.path.join(folder, "urandom", "manifest.json"))
    os.symlink("manifest.json", os.path.join(folder, "loop", "manifest.json"))
    with open(os.path.join(folder, "plain", "manifest.json"), "w") as f:
        f.write("{}")
    return server  # kept open while the scan runs


def make_sparse(folder):
    os.makedirs(os.path.join(folder, "giant"))
    with open(os.path.join(folder, "giant", "manifest.json"), "wb") as f:
        f.write(b"{")
        f.truncate(1 << 30)


def make_links(folder, base):
    target = os.path.join(base, "link-target")
    links = os.path.join(base, "link-chain")
    os.makedirs(target)
    os.makedirs(links)
    os.makedirs(folder)
    with open(os.path.join(target, "manifest.json"), "w") as f:
        f.write("{}")
    for name, length in (("chain", 8), ("endless", 45)):
        previous = target
        for i in range(length):
            link = os.path.join(links, "%s%d" % (name, i))
            os.symlink(previous, link)
            previous = link
        os.symlink(previous, os.path.join(folder, name))
    os.symlink("self", os.path.join(folder, "self"))
    os.symlink("pong", os.path.join(folder, "ping"))
    os.symlink("ping", os.path.join(folder, "pong"))
    os.symlink(".", os.path.join(folder, "here"))
    os.symlink("..", os.path.join(folder, "up"))


def make_not_utf8(folder, count):
    os.makedirs(folder)
    raw = os.fsencode(folder)
    for i in range(count):
        name = b"caf\xe9-%05d\xff\xfe" % i
        os.mkdir(raw + b"/" + name)
        with open(raw + b"/" + name + b"/manifest.json", "wb") as f:
            f.write(b'{"title":"Caf\xe9"}')


def make_deep(base, length):
    """A folder whose path is `length` bytes long, made from the inside."""
    fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
    path = base
    while len(path) < length:
        room = length - len(path) - 1
        name = "d" * (min(200, room - 2) if room > 200 else room)
        os.mkdir(name, dir_fd=fd)
        next_fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = next_fd
        path += "/" + name
    for i in range(100):
        os.mkdir("pkg%02d" % i, dir_fd=fd)
    os.close(fd)
    return path


def make_unreadable(base):
    locked = os.path.join(base, "locked")
    partly = os.path.join(base, "partly")
    os.makedirs(os.path.join(locked, "inside"))
    for name in ("closed", "fine"):
        os.makedirs(os.path.join(partly, name))
        with open(os.path.join(partly, name, "manifest.json"), "w") as f:
            f.write("{}")
    os.chmod(locked, 0)
    os.chmod(os.path.join(partly, "closed"), 0)
    return locked, partly


class Runner:
    def __init__(self, cli, work):
        self.cli = cli
        self.work = work
        self.failed = 0

    def scan(self, name, folders, check, user=None):
        home = os.path.join(self.work, "config-" + name.split()[0])
        os.makedirs(os.path.join(home, APP_ID))
        with open(os.path.join(home, APP_ID, "folders.txt"), "wb") as f:
            f.write(b"\n".join(os.fsencode(p) for p in folders))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_CONFIG_HOME": home}
        command = ["/usr/bin/time", "-f", "%e %M", "-o", os.path.join(home, "time"), self.cli,
                   "scan_folders"]
        if user:
            os.chmod(home, 0o777)  # the time file is written as that user
            os.chmod(os.path.join(home, APP_ID), 0o755)
            command = ["runuser", "-u", user, "--"] + command
        try:
            done = subprocess.run(command, env=env, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            print("%-34s did not end within %d s" % (name, TIMEOUT))
            self.failed += 1
            return
        with open(os.path.join(home, "time")) as f:
            seconds, peak_kib = f.read().split()[-2:]
        answer = json.loads(done.stdout) if done.returncode == 0 else None
        summary, ok = check(answer) if answer is not None else (done.stderr.decode(), False)
        print("%-34s %7s s %9.1f MiB  answer %8.1f KiB  %s%s"
              % (name, seconds, int(peak_kib) / 1024, len(done.stdout) / 1024, summary,
                 "" if ok else "  UNEXPECTED"))
        if not ok:
            self.failed += 1


def packages_of(answer, index=0):
    return answer[index]["packages"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", help="path of korvane-cli")
    parser.add_argument("--packages", type=int, default=100000, help="sub-folders of the wide tree")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="korvane-hostile-")
    os.chmod(work, 0o755)
    cli = os.path.join(work, "korvane-cli")  # a copy any user may run
    shutil.copy(args.cli, cli)
    os.chmod(cli, 0o755)
    runner = Runner(cli, work)
    print("%-34s %9s %13s  %14s  %s" % ("tree", "time", "peak memory", "answer", "result"))
    try:
        wide = os.path.join(work, "wide")
        make_wide(wide, args.packages)
        runner.scan("%d sub-folders" % args.packages, [wide], lambda a: (
            "%d packages" % len(packages_of(a)),
            len(packages_of(a)) == args.packages and a[0]["error"] is None
            and all(p["manifest"] for p in packages_of(a))))

        special = os.path.join(work, "special")
        server = make_special(special)
        runner.scan("FIFO, socket, device manifests", [special], lambda a: (
            "manifests: " + ", ".join("%s=%s" % (p["folder"], "null" if p["manifest"] is None
                                                 else "text") for p in packages_of(a)),
            [p["manifest"] for p in packages_of(a)] == [None, None, "{}", None, None, None]))
        server.close()

        sparse = os.path.join(work, "sparse")
        make_sparse(sparse)
        runner.scan("1 GiB sparse manifest", [sparse], lambda a: (
            "manifest of %d characters" % len(packages_of(a)[0]["manifest"]),
            len(packages_of(a)[0]["manifest"]) == MANIFEST_READ_LIMIT))

        links = os.path.join(work, "links", "scan")
        make_links(links, os.path.join(work, "links"))
        runner.scan("link loops, links to links", [links], lambda a: (
            "listed: " + " ".join(p["folder"] for p in packages_of(a)),
            [p["folder"] for p in packages_of(a)] == ["chain", "here", "up"]))

        names = os.path.join(work, "names")
        make_not_utf8(names, 10000)
        runner.scan("10000 names not UTF-8", [names], lambda a: (
            "%d packages, %d with U+FFFD" % (len(packages_of(a)),
                                            sum("\ufffd" in p["folder"] for p in packages_of(a))),
            len(packages_of(a)) == 10000 and all("\ufffd" in p["folder"] for p in packages_of(a))))

        deep_base = os.path.join(work, "deep")
        os.makedirs(deep_base)
        near = make_deep(deep_base, 4000)
        beyond = make_deep(os.path.join(near, "pkg00"), 4000 + 6 + 1200)
        runner.scan("paths of 4000 and 5200 bytes", [near, beyond], lambda a: (
            "%d packages; beyond PATH_MAX: %s" % (len(packages_of(a)), a[1]["error"]),
            len(packages_of(a)) == 100 and "(os error 36)" in (a[1]["error"] or "")))

        if os.geteuid() == 0:
            try:
                pwd.getpwnam("nobody")
                user = "nobody"
            except KeyError:
                user = None
        else:
            user = None
        unreadable = os.path.join(work, "unreadable")
        os.makedirs(unreadable)
        os.chmod(unreadable, 0o755)
        locked, partly = make_unreadable(unreadable)
        if os.geteuid() != 0 or user:
            runner.scan("unreadable folder (as %s)" % (user or "this user"), [locked, partly],
                        lambda a: (
                "locked: %s; partly: %s" % (a[0]["error"], " ".join(
                    "%s=%s" % (p["folder"], "null" if p["manifest"] is None else "text")
                    for p in packages_of(a, 1))),
                "(os error 13)" in (a[0]["error"] or "")
                and [p["manifest"] for p in packages_of(a, 1)] == [None, "{}"]), user=user)
        else:
            print("unreadable folder: skipped (root, and no user nobody)")
        os.chmod(locked, 0o700)
        os.chmod(os.path.join(partly, "closed"), 0o700)
    finally:
        # rmtree works through open folders, so paths beyond PATH_MAX go too.
        shutil.rmtree(work, ignore_errors=True)
    return 1 if runner.failed else 0


if __name__ == "__main__":
    sys.exit(main())
