#!/usr/bin/env python3
"""Soak: random play (scripts/scripted_play.py: walking, looking, digging, placing, hotbar,
inventory) through --input for a given time, printing the resident memory every minute.

    scripts/soak.py --minutes 30                    # release build, headless
    scripts/soak.py --minutes 30 --build asan       # under AddressSanitizer + UBSan
    scripts/soak.py --minutes 5 --windowed          # drawn, in a window under Xvfb
    scripts/soak.py --minutes 20 --windowed --wrap "heaptrack -o /tmp/soak"   # under a heap profiler

Headless frames run as fast as they can, so a short calibration run first measures the frame
time and the script is made long enough to fill the minutes twice over; at the time limit the
game gets SIGTERM, which ends it like closing the window (quit handlers run, and the sanitizer
build reports leaks). Memory should stay flat once the start-up is over: the last line compares
the peak after minute --settle-minutes (default 1) with the final peak. Exit status 1 on a
sanitizer report, a crash, or growth above --max-growth-mb.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripted_play  # noqa: E402


def status_mb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024.0
    except FileNotFoundError:
        pass
    return 0.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--build", default="release", help="release or asan")
    ap.add_argument("--windowed", action="store_true")
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--max-growth-mb", type=float, default=16)
    ap.add_argument("--settle-minutes", type=int, default=1,
                    help="growth is measured from the peak at the end of this minute (the start-up fills first)")
    ap.add_argument("--wrap", default="", help="command line to run the game under, e.g. \"heaptrack -o FILE\"")
    a = ap.parse_args()

    exe = os.path.join("build", a.build, "blockgame")
    data = tempfile.mkdtemp(prefix="blockgame-soak-")
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan_suppressions.txt")
    env = dict(os.environ, ALSOFT_DRIVERS="null",
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=1", UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1",
               LSAN_OPTIONS="suppressions=" + suppressions + ":print_suppressions=0")
    base = a.wrap.split() + [exe, "--world", "00000000-0000-4000-8000-000000000001", "--data-dir", data]
    if a.windowed:
        base = ["xvfb-run", "-a", "-s", "-screen 0 1280x720x24"] + base + ["--size", "1280x720"]
        env.pop("SDL_VIDEODRIVER", None)
    else:
        base += ["--headless"]

    # Calibrate: how long does a frame of play take here?
    play = os.path.join(data, "play.txt")
    with open(play, "w") as f:
        f.write(scripted_play.session(1200, a.seed))
    out = subprocess.run(base + ["--input", play, "--frames", "1200", "--stats"], env=env, capture_output=True,
                         text=True)
    stats = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if out.returncode != 0 or not stats:
        sys.exit("soak: calibration run failed:\n" + out.stderr[-2000:])
    frame_ms = max(json.loads(stats[-1])["frame_ms_p50"], 0.2)
    frames = min(int(2 * a.minutes * 60000 / frame_ms), 20000000)
    with open(play, "w") as f:
        f.write(scripted_play.session(frames, a.seed))
    print("soak: %s%s, %.1f minutes, %d frames of scripted play (%.2f ms a frame), %d cores" %
          (a.build, " windowed" if a.windowed else " headless", a.minutes, frames, frame_ms, os.cpu_count()),
          flush=True)

    log = open(os.path.join(data, "game.log"), "w")
    start = time.time()
    game = subprocess.Popen(base + ["--input", play, "--frames", str(frames + 10), "--stats"], env=env,
                            stdout=subprocess.PIPE, stderr=log, text=True)
    pid = game.pid
    if a.windowed or a.wrap:  # the game runs below xvfb-run and/or the wrapper: find it among the descendants
        time.sleep(3)
        todo = [str(pid)]
        while todo:
            p = todo.pop()
            try:
                if os.path.basename(os.readlink("/proc/%s/exe" % p)) == "blockgame":
                    pid = int(p)
                    break
            except OSError:
                pass
            todo += subprocess.run(["pgrep", "-P", p], capture_output=True, text=True).stdout.split()
    peaks = []
    minute = 0
    stopped = False
    while game.poll() is None:
        time.sleep(1)
        if not stopped and time.time() - start >= 60 * a.minutes:
            peak, rss = status_mb(pid, "VmHWM"), status_mb(pid, "VmRSS")
            peaks.append(peak)
            print("end: rss %.1f MB, peak rss %.1f MB" % (rss, peak), flush=True)
            os.kill(pid, signal.SIGTERM)
            stopped = True
        if time.time() - start >= 60 * (minute + 1):
            minute += 1
            peak, rss = status_mb(pid, "VmHWM"), status_mb(pid, "VmRSS")
            if peak:
                peaks.append(peak)
            print("minute %d: rss %.1f MB, peak rss %.1f MB" % (minute, rss, peak), flush=True)
    stdout = game.stdout.read()
    code = game.wait()
    log.close()
    with open(os.path.join(data, "game.log")) as f:
        errors = [l for l in f if "ERROR: AddressSanitizer" in l or "runtime error" in l or "LeakSanitizer" in l]
    # peaks[i] is the peak at the end of minute i + 1 (the last one at the time limit).
    settled = peaks[min(max(a.settle_minutes, 1), len(peaks)) - 1] if peaks else 0.0
    growth = peaks[-1] - settled if len(peaks) >= 2 else 0.0
    print("soak: exit %d after %.1f minutes; sanitizer reports %d; peak rss after minute %d %.1f MB, at the end "
          "%.1f MB (growth %.1f MB); %s" % (code, (time.time() - start) / 60, len(errors), max(a.settle_minutes, 1),
                                              settled, peaks[-1] if peaks else 0, growth,
                                              stdout.strip().splitlines()[-1] if stdout.strip() else "no stats"))
    for e in errors[:5]:
        print("  " + e.rstrip())
    print("soak: data and log in " + data)
    return 0 if code == 0 and not errors and growth <= a.max_growth_mb else 1


if __name__ == "__main__":
    sys.exit(main())
