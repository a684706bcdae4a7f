#!/usr/bin/python3
"""Figures of the browser build in headless Chromium, beside the native game's.

    bench/web_figures.py [BUILD_WEB] [--native EXE] [--rounds N]

For each of N rounds (default 3), in a fresh browser profile each time:
  - the start on localhost and on a network throttled to 10 Mbit/s down (5 up) with 40 ms of
    latency: the seconds from asking for the page to its first frame, and the bytes the server
    sent for the whole first visit (as compressed on the wire, per file) until the service
    worker has the game;
  - the work of a frame (the main loop's time, not counting the wait for the next animation
    frame) on a 390 x 844 phone at device scale 3, upright: a 1170 x 2532 canvas;
  - in the same minutes, the native game offscreen at 1170 x 2532 (its --stats frame time and
    draw time).
Prints one line per measurement and the medians as JSON. Both pictures are drawn on the CPU
(SwiftShader in the browser, llvmpipe natively), so the load of the machine shows in them:
give the core count and the load with the figures.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import web_serve  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service as ChromeService  # noqa: E402

PHONE_W, PHONE_H, PHONE_SCALE = 390, 844, 3


class CountingServer:
    """The game's own server (precompressed files), counting the bytes of every file it sends."""

    def __init__(self, directory):
        counts = self.counts = {}
        lock = self.lock = threading.Lock()

        class Counting(web_serve.Handler):
            quiet = True

            def copyfile(self, source, outputfile):
                data = source.read()
                outputfile.write(data)
                with lock:
                    name = self.path.split("?")[0].lstrip("/")
                    counts[name] = counts.get(name, 0) + len(data)

        import functools
        import http.server
        handler = functools.partial(Counting, directory=directory)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.port = self.server.server_address[1]

    def take(self):
        with self.lock:
            out = dict(self.counts)
            self.counts.clear()
        return out

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def open_browser(profile, width=1280, height=720):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                f"--window-size={width},{height}", f"--user-data-dir={profile}", "--disable-dev-shm-usage"):
        options.add_argument(arg)
    driver = webdriver.Chrome(options=options, service=ChromeService(executable_path="/usr/bin/chromedriver"))
    driver.set_script_timeout(60)
    return driver


def wait_for(driver, script, timeout):
    end = time.time() + timeout
    while time.time() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.02)
    return None


FIRST_FRAME = "return typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber > 0"


def start(server, throttled):
    profile = tempfile.mkdtemp(prefix="blockgame-figures-")
    driver = open_browser(profile)
    try:
        driver.execute_cdp_cmd("Network.enable", {})
        if throttled:
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 40, "downloadThroughput": 10e6 / 8, "uploadThroughput": 5e6 / 8})
        server.take()
        begin = time.time()
        driver.get(f"http://127.0.0.1:{server.port}/blockgame.html?scene=Singleplayer")
        ok = wait_for(driver, FIRST_FRAME, 180)
        seconds = time.time() - begin if ok else None
        # The whole first visit: what the page fetched, and what the service worker kept after.
        wait_for(driver, "return !!(navigator.serviceWorker && navigator.serviceWorker.controller);", 120)
        time.sleep(1)
        sent = server.take()
        return seconds, sent
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def phone_frames(server, frames=60):
    profile = tempfile.mkdtemp(prefix="blockgame-figures-phone-")
    driver = open_browser(profile)
    try:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": PHONE_W, "height": PHONE_H, "deviceScaleFactor": PHONE_SCALE, "mobile": True,
            "screenWidth": PHONE_W, "screenHeight": PHONE_H,
            "screenOrientation": {"type": "portraitPrimary", "angle": 0}})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        driver.get(f"http://127.0.0.1:{server.port}/blockgame.html?scene=Singleplayer")
        if not wait_for(driver, FIRST_FRAME, 180):
            return None, None
        size = driver.execute_script("var c = document.getElementById('canvas'); return [c.width, c.height];")
        # The start range first (as in the native run's first frames), then the frames measured.
        wait_for(driver, "return Browser.mainLoop.currentFrameNumber > 60", 300)
        driver.execute_script("""window.blockgameTimes = [];
            Module.preMainLoop = function () { window.blockgameT0 = performance.now(); };
            Module.postMainLoop = function () { blockgameTimes.push(performance.now() - blockgameT0); };""")
        wait_for(driver, f"return blockgameTimes.length >= {frames}", 600)
        times = driver.execute_script("return blockgameTimes;")
        return statistics.median(times), size
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def native_frames(exe, frames=120):
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null", MESA_SHADER_CACHE_DISABLE="true")
        run = subprocess.run([exe, "--scene", "Singleplayer", "--data-dir", data, "--frames", str(frames),
                              "--size", f"{PHONE_W * PHONE_SCALE}x{PHONE_H * PHONE_SCALE}", "--stats"],
                             env=env, capture_output=True, text=True, timeout=900)
    line = [l for l in run.stdout.splitlines() + run.stderr.splitlines() if l.startswith("{")]
    return json.loads(line[-1]) if line else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default="build/web")
    parser.add_argument("--native", default="build/release/blockgame")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    server = CountingServer(os.path.abspath(args.build_dir))
    results = {k: [] for k in ("local_first_frame_s", "local_bytes", "throttled_first_frame_s", "throttled_bytes",
                               "phone_frame_work_ms", "native_frame_ms", "native_draw_ms")}
    try:
        for r in range(args.rounds):
            for throttled in (False, True):
                seconds, sent = start(server, throttled)
                key = "throttled" if throttled else "local"
                total = sum(sent.values())
                print(f"round {r + 1} {key}: first frame {seconds and round(seconds, 2)} s, {total} bytes sent "
                      f"{sorted(sent.items())}", flush=True)
                if seconds:
                    results[key + "_first_frame_s"].append(seconds)
                results[key + "_bytes"].append(total)
            work, size = phone_frames(server)
            print(f"round {r + 1} phone {size}: frame work p50 {work and round(work, 2)} ms", flush=True)
            if work:
                results["phone_frame_work_ms"].append(work)
            stats = native_frames(args.native)
            if stats:
                print(f"round {r + 1} native 1170x2532: frame p50 {stats.get('frame_ms_p50')} ms, draw "
                      f"{stats.get('draw_ms')} ms", flush=True)
                results["native_frame_ms"].append(stats.get("frame_ms_p50"))
                results["native_draw_ms"].append(stats.get("draw_ms"))
    finally:
        server.close()
    medians = {k: round(statistics.median(v), 3) for k, v in results.items() if v}
    medians["cores"] = os.cpu_count()
    medians["load_average"] = open("/proc/loadavg").read().split()[:3]
    print(json.dumps(medians), flush=True)


if __name__ == "__main__":
    main()
