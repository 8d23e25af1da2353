#!/usr/bin/env python3
"""Crash-safety trial of folders.txt, driven through korvane-cli.

Kill trial: korvane-cli adds or removes one custom folder and is killed with
SIGKILL after a random delay, again and again. After every kill folders.txt
must hold exactly the list before the change or the list after it, written
as the agent writes it: never a mix, a truncation or nothing.

Overlap trial: two korvane-cli loops run at once, each adding and removing
folders of its own. At the end folders.txt must hold exactly the folders that
each loop kept: no change lost, none doubled.

Usage: crash_trial.py CLI [--kills N] [--overlap N] [--seed S] [--lines N]
       (--lines: the kill trial's folders.txt also holds N lines of folders
       that no longer exist, as a large, long-lived list does)
       crash_trial.py --self-test    shows that the trial catches a writer
                                     that truncates folders.txt in place
"""

import argparse
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

APP_ID = "com.tessaline.korvane.agent"
OP_TIMEOUT = 20.0  # seconds; a stuck lock shows up as a timeout


class Store:
    """One configuration home with its folders.txt and a set of real folders."""

    def __init__(self, root, cli, count, filler=0):
        self.cli = cli
        self.filler = [os.path.join(root, "gone", "old %05d" % i) for i in range(filler)]
        self.config_home = os.path.join(root, "config")
        self.file = os.path.join(self.config_home, APP_ID, "folders.txt")
        self.folders_root = os.path.join(root, "folders")
        self.folders = [os.path.join(self.folders_root, "f%03d" % i) for i in range(count)]
        for folder in self.folders:
            os.makedirs(folder, exist_ok=True)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.config_home)
        # No simulator detection: only the custom list matters here.
        self.env.pop("LOCALAPPDATA", None)
        self.env.pop("APPDATA", None)

    def command(self, op, folder):
        if op == "add":
            return self.cli + ["--pick", folder, "add_folder"]
        return self.cli + ["remove_folder", json.dumps({"path": folder})]

    def start(self, op, folder):
        return subprocess.Popen(self.command(op, folder), env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def run(self, op, folder):
        done = subprocess.run(self.command(op, folder), env=self.env, timeout=OP_TIMEOUT,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return done.returncode, done.stderr.decode(errors="replace")

    def read(self):
        try:
            with open(self.file, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def write(self, entries):
        os.makedirs(os.path.dirname(self.file), exist_ok=True)
        with open(self.file, "wb") as f:
            f.write(encode(entries))

    def leftovers(self):
        """Files beside folders.txt other than the file and its lock."""
        folder = os.path.dirname(self.file)
        return sorted(n for n in os.listdir(folder) if n not in ("folders.txt", "folders.txt.lock"))


def encode(entries):
    return "\n".join(entries).encode()


def kill_trial(store, kills, rng):
    current = store.filler + store.folders[: len(store.folders) // 2]
    store.write(current)
    lines = len(current)

    # How long one change takes when nothing interrupts it: the kills are
    # spread over that span (and a little beyond, so some runs finish).
    durations = []
    for folder in store.folders[-1:] * 5:
        start = time.monotonic()
        store.run("add", folder)
        store.run("remove", folder)
        durations.append((time.monotonic() - start) / 2)
    change = statistics.median(durations)
    span = change * 1.2
    if store.read() != encode(current):
        return {"error": "the calibration runs changed the list"}

    landed = finished = broken = 0
    examples = []
    for _ in range(kills):
        absent = [f for f in store.folders if f not in current]
        if current and (not absent or rng.random() < 0.5):
            folder = rng.choice(current)
            after = [f for f in current if f != folder]
            op = "remove"
        else:
            folder = rng.choice(absent)
            after = current + [folder]
            op = "add"
        process = store.start(op, folder)
        time.sleep(rng.uniform(0, span))
        try:
            process.send_signal(signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=OP_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            broken += 1
            examples.append("%s %s hung" % (op, folder))
            continue
        if process.returncode == -signal.SIGKILL:
            landed += 1
        else:
            finished += 1
            if process.returncode != 0:
                broken += 1
                examples.append("%s %s failed: %s" % (op, folder, process.stderr.read().decode()))
        process.stderr.close()

        content = store.read()
        if content == encode(current):
            pass
        elif content == encode(after):
            current = after
        else:
            broken += 1
            if len(examples) < 5:
                examples.append("%s %s left %r" % (op, folder, content))
            store.write(current)  # go on from a known state

    return {
        "kills": kills,
        "landed": landed,
        "finished": finished,
        "broken": broken,
        "span_ms": span * 1000,
        "change_ms": change * 1000,
        "lines": lines,
        "leftovers": store.leftovers(),
        "examples": examples,
    }


def overlap_trial(root, cli, per_worker, rng):
    store = Store(root, cli, 2 * per_worker)
    halves = [store.folders[:per_worker], store.folders[per_worker:]]
    failures = []
    kept = [[], []]

    def worker(index):
        mine = halves[index]
        local = random.Random(rng.random())
        order = list(mine)
        local.shuffle(order)
        for folder in order:
            code, err = store.run("add", folder)
            if code != 0:
                failures.append("add %s: %s" % (folder, err.strip()))
        dropped = set(local.sample(mine, len(mine) // 2))
        for folder in mine:
            if folder in dropped:
                code, err = store.run("remove", folder)
                if code != 0:
                    failures.append("remove %s: %s" % (folder, err.strip()))
        kept[index] = [f for f in mine if f not in dropped]

    start = time.monotonic()
    threads = [threading.Thread(target=worker, args=(i,)) for i in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - start

    content = store.read() or b""
    entries = content.decode().split("\n") if content else []
    expected = set(kept[0]) | set(kept[1])
    lost = len(expected - set(entries))  # additions undone, or kept folders removed
    extra = len(set(entries) - expected)  # removals undone
    doubled = len(entries) - len(set(entries))
    return {
        "changes": 2 * per_worker + 2 * (per_worker // 2),
        "lost": lost + extra,
        "doubled": doubled,
        "failures": failures,
        "seconds": elapsed,
    }


def torn_writer(args):
    """A stand-in for korvane-cli that rewrites folders.txt in place, the way
    the trial must catch: truncate, write half, pause, write the rest."""
    if args[0] == "--pick":
        op, folder = "add", args[1]
    else:
        op, folder = "remove", json.loads(args[1])["path"]
    file = os.path.join(os.environ["XDG_CONFIG_HOME"], APP_ID, "folders.txt")
    os.makedirs(os.path.dirname(file), exist_ok=True)
    try:
        with open(file, "rb") as f:
            text = f.read().decode()
    except FileNotFoundError:
        text = ""
    entries = text.split("\n") if text else []
    if op == "add" and folder not in entries:
        entries.append(folder)
    elif op == "remove":
        entries = [e for e in entries if e != folder]
    data = encode(entries)
    with open(file, "wb") as f:
        f.write(data[: len(data) // 2])
        f.flush()
        time.sleep(0.2)
        f.write(data[len(data) // 2:])
    return 0


def self_test():
    root = tempfile.mkdtemp(prefix="korvane-crash-self-")
    try:
        cli = [sys.executable, os.path.abspath(__file__), "--torn-writer"]
        kill = kill_trial(Store(os.path.join(root, "kill"), cli, 12), 40, random.Random(1))
        overlap = overlap_trial(os.path.join(root, "overlap"), cli, 10, random.Random(1))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    torn = kill.get("broken", 0) > 0
    lost = overlap["lost"] > 0 or overlap["doubled"] > 0
    print("self-test: a writer that truncates in place left %d broken files in %d kills: %s"
          % (kill.get("broken", 0), kill.get("kills", 0), "caught" if torn else "NOT CAUGHT"))
    print("self-test: the same writer, unlocked, from two processes: %d changes lost, "
          "%d failed calls: %s" % (overlap["lost"], len(overlap["failures"]),
                                   "caught" if lost else "NOT CAUGHT"))
    return 0 if torn and lost else 1


def main():
    if sys.argv[1:2] == ["--torn-writer"]:
        return torn_writer(sys.argv[2:])
    if sys.argv[1:2] == ["--self-test"]:
        return self_test()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", help="path of korvane-cli")
    parser.add_argument("--kills", type=int, default=500)
    parser.add_argument("--overlap", type=int, default=40, help="folders per worker")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--lines", type=int, default=0,
                        help="lines of missing folders in the kill trial's folders.txt")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 30)
    rng = random.Random(seed)
    cli = [os.path.abspath(args.cli)]

    root = tempfile.mkdtemp(prefix="korvane-crash-")
    try:
        kill = kill_trial(Store(os.path.join(root, "kill"), cli, 12, args.lines), args.kills, rng)
        overlap = overlap_trial(os.path.join(root, "overlap"), cli, args.overlap, rng)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("seed %d" % seed)
    if "error" in kill:
        print("kill trial: %s" % kill["error"])
        return 1
    print("kill trial: folders.txt of %d lines at first, one change takes %.1f ms (median of 5)"
          % (kill["lines"], kill["change_ms"]))
    print("kill trial: %d kills tried over 0-%.1f ms (%d landed mid-run, %d runs finished first), "
          "%d broken files"
          % (kill["kills"], kill["span_ms"], kill["landed"], kill["finished"], kill["broken"]))
    for example in kill["examples"]:
        print("  " + example)
    print("  files left beside folders.txt by killed writers: %d%s"
          % (len(kill["leftovers"]), (" (%s, ...)" % kill["leftovers"][0]) if kill["leftovers"] else ""))
    print("overlap trial: %d changes from two processes at once in %.1f s, %d changes lost, "
          "%d entries doubled, %d failed calls"
          % (overlap["changes"], overlap["seconds"], overlap["lost"], overlap["doubled"],
             len(overlap["failures"])))
    for failure in overlap["failures"][:5]:
        print("  " + failure)
    ok = kill["broken"] == 0 and overlap["lost"] == 0 and overlap["doubled"] == 0 \
        and not overlap["failures"]
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
