#!/usr/bin/env python3
"""Crash test for the save files: starts the windowed game under Xvfb with scripted play
(scripts/scripted_play.py), kills it with SIGKILL at a random moment (while it edits, or during
the start-up rewrite of a big world file), and checks the world file after every kill:

  - unreadable: a line that is not a record (a torn last line from an interrupted append is
    counted apart and is not an error: that edit never completed);
  - lost edits: a position whose last completed edit is no longer what the file says.

Every round starts the game again on the file the previous kill left, so each start-up rewrite
is checked too. At the end a headless start must load the file without a warning.

    scripts/crash_test.py --rounds 100            # prints the totals, exit 1 on any loss
    scripts/crash_test.py --self-test             # the checker on prepared files (CTest runs it)
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripted_play  # noqa: E402

WORLD = "00000000-0000-4000-8000-000000000001"
RECORD = re.compile(rb"^(-?\d+,-?\d+,-?\d+),(.)$")


def split_lines(data):
    """Lines as the game splits them (CR, LF, CRLF; a leading BOM dropped), and whether the last
    line had no line end."""
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    lines = re.split(rb"\r\n|\r|\n", data)
    torn = lines[-1] != b""
    if not torn:
        lines.pop()
    return lines, torn


def parse(data):
    """(records as (key, code) in file order, malformed line count, torn last line)."""
    lines, torn = split_lines(data)
    records, bad = [], 0
    for i, line in enumerate(lines):
        m = RECORD.match(line)
        if m and all(-2**31 <= int(v) < 2**31 for v in m.group(1).split(b",")):
            records.append((m.group(1), m.group(2)))
        elif not (torn and i == len(lines) - 1):
            bad += 1
    return records, bad, torn


def last_wins(records):
    out = {}
    for key, code in records:
        out.pop(key, None)
        out[key] = code  # re-inserted: dict order is the order of last lines
    return out


def condensed_text(records):
    return b"".join(k + b"," + c + b"\n" for k, c in last_wins(records).items())


def check(before, after):
    """Compares the world file before a run with what a kill left. Returns (lost, unreadable,
    torn). The run may have rewritten the file (to the condensed form of `before`) and appended
    edits; anything else loses or garbles data."""
    old_records, _, _ = parse(before)
    rec_after, bad, torn = parse(after)
    unreadable = 1 if bad else 0
    old = last_wins(old_records)
    # Which prefix did the run start from: the old text untouched, or its rewrite?
    for prefix in (before, condensed_text(old_records)):
        if after.startswith(prefix):
            appended, _, _ = parse(after[len(prefix):])
            touched = {k for k, _ in appended}
            now = last_wins(rec_after)
            lost = sum(1 for k in old if k not in touched and now.get(k) != old[k])
            return lost, unreadable, int(torn), len(appended)
    now = last_wins(rec_after)
    lost = sum(1 for k, v in old.items() if now.get(k) != v) or 1
    return lost, 1, int(torn), 0


def self_test():
    old = b"1,2,3,q\n4,5,6,s\n1,2,3,f\n"
    rewrite = condensed_text(parse(old)[0])
    cases = [
        ("untouched", old, (0, 0, 0)),
        ("appended", old + b"7,7,7,b\n", (0, 0, 0)),
        ("rewritten and appended", rewrite + b"1,2,3,a\n", (0, 0, 0)),
        ("torn append", old + b"7,7,", (0, 0, 1)),
        ("torn rewrite", rewrite[:5], None),
        ("emptied", b"", None),
        ("garbled", old[:-3] + b"\x00\x00\n", None),
    ]
    ok = True
    for label, after, want in cases:
        got = check(old, after)[:3]
        good = got == want if want else (got[0] > 0 or got[1] > 0)
        print("%-24s %s %s" % (label, got, "ok" if good else "WRONG"))
        ok = ok and good
    return 0 if ok else 1


def big_lines(rng, n, distinct):
    keys = ["%d,%d,%d" % (rng.randint(-4000, 4000), rng.randint(100, 250), rng.randint(-4000, 4000))
            for _ in range(distinct)]
    codes = "abcdefghijklmnopqrstu"
    return "".join("%s,%s\n" % (rng.choice(keys), rng.choice(codes)) for _ in range(n)).encode()


def start_xvfb():
    for n in range(90, 140):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            p = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(50):
                if os.path.exists("/tmp/.X11-unix/X%d" % n):
                    return p, ":%d" % n
                time.sleep(0.1)
            p.kill()
    sys.exit("crash_test: could not start Xvfb")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--exe", default="build/release/blockgame")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--big", type=int, default=1500000, help="lines added before a start-up kill")
    ap.add_argument("--keep", action="store_true", help="keep the data folder")
    ap.add_argument("--self-test", action="store_true")
    a = ap.parse_args()
    if a.self_test:
        return self_test()

    rng = random.Random(a.seed)
    data = tempfile.mkdtemp(prefix="blockgame-crash-")
    world = os.path.join(data, "world-%s.dat" % WORLD)
    play = os.path.join(data, "play.txt")
    with open(play, "w") as f:
        f.write(scripted_play.session(200000, a.seed, edit_weight=4))
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, ALSOFT_DRIVERS="null")
    env.pop("SDL_VIDEODRIVER", None)
    totals = dict(edits=0, startup=0, seen=0, lost=0, unreadable=0, torn=0)
    try:
        for r in range(a.rounds):
            startup = rng.random() < 0.3
            if startup:
                with open(world, "ab") as f:
                    f.write(big_lines(rng, a.big, 50000))
            before = read(world)
            game = subprocess.Popen([a.exe, "--world", WORLD, "--input", play, "--data-dir", data, "--size", "640x360"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, 3.0) if startup else rng.uniform(3.0, 12.0))
            game.send_signal(signal.SIGKILL)
            game.wait()
            after = read(world)
            lost, unreadable, torn, seen = check(before, after)
            totals["startup" if startup else "edits"] += 1
            totals["seen"] += seen
            totals["lost"] += lost
            totals["unreadable"] += unreadable
            totals["torn"] += torn
            if lost or unreadable:
                keep = "%s.round%d" % (world, r)
                with open(keep, "wb") as f:
                    f.write(before)
                print("round %d: %d lost, %d unreadable (before: %s)" % (r, lost, unreadable, keep))
            if (r + 1) % 10 == 0:
                print("%d rounds: %s" % (r + 1, totals), flush=True)
        # A last start must read what the kills left, without a warning.
        before = read(world)
        out = subprocess.run([a.exe, "--world", WORLD, "--headless", "--frames", "2", "--data-dir", data], env=env,
                             capture_output=True, text=True)
        warnings = [l for l in out.stderr.splitlines() if "Skipping line" in l or "cannot" in l]
        if out.returncode != 0 or warnings or read(world) != condensed_text(parse(before)[0]):
            totals["unreadable"] += 1
            print("final start: exit %d, %s" % (out.returncode, warnings[:3]))
    finally:
        xvfb.kill()
        xvfb.wait()
        if not a.keep:
            shutil.rmtree(data, ignore_errors=True)
    print("rounds %d (kills during edits %d, during start-up %d), edits appended %d, torn lines %d, "
          "lost edits %d, unreadable files %d" % (a.rounds, totals["edits"], totals["startup"], totals["seen"],
                                                 totals["torn"], totals["lost"], totals["unreadable"]))
    return 1 if totals["lost"] or totals["unreadable"] else 0


if __name__ == "__main__":
    sys.exit(main())
