#!/usr/bin/python3
"""The browser build in headless Chromium, end to end.

    tests/web/browser_smoke.py BUILD_DIR [--native EXE] [--out DIR]

Serves BUILD_DIR (blockgame.html, .js, .wasm, .data) on 127.0.0.1, opens the page at 1280 x 720
in a fresh browser profile and checks that:
  - the game starts (renderer and sound lines in the console, no errors) and draws frames;
  - the picture has content, and its statistics are close to the native offscreen picture's;
  - a tap on the world places a block and unlocks the sound; a key chooses another hotbar slot,
    and the next tap places that block; with the mouse, the view turns and a right click places;
  - after a reload the edits are still in the world file kept in the browser's storage.
Prints the figures (download size raw and gzip, start to first frame, frame times) as JSON and
writes the screenshots to --out (default BUILD_DIR). Exits non-zero on any failed check.
"""
import argparse
import functools
import glob
import gzip
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image, ImageStat
from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput

WORLD_FILE = "/data/world-00000000-0000-4000-8000-000000000001.dat"
WIDTH, HEIGHT = 1280, 720
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def serve(directory):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=directory))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def open_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                f"--window-size={WIDTH},{HEIGHT}", f"--user-data-dir={profile}", "--disable-dev-shm-usage"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = ChromeService(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_script_timeout(60)
    # The page's own size, whatever the browser's frame around it takes.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
    return driver


def wait_for(driver, script, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    check(False, f"{what} (waited {timeout} s)")
    return None


def frame_number(driver):
    return driver.execute_script("return (typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber) || 0")


def wait_frames(driver, count, timeout=30):
    start = frame_number(driver)
    return wait_for(driver, f"return Browser.mainLoop.currentFrameNumber >= {start + count}", timeout,
                    f"{count} frames drawn")


class Console:
    """Every console line since the page opened, kept across reads (the driver hands each out once)."""

    def __init__(self, driver):
        self.driver, self.lines = driver, []

    def read(self):
        self.lines += self.driver.get_log("browser")
        return self.lines

    def text(self):
        return "\n".join(e["message"] for e in self.read())


def canvas_size(driver):
    return driver.execute_script("var c = document.getElementById('canvas'); return [c.width, c.height];")


def tap(driver, x, y, hold=0.08):
    # Coordinates are CSS pixels of the page, which the canvas fills.
    actions = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    actions.pointer_action.move_to_location(x, y).pointer_down().pause(hold).pointer_up()
    actions.perform()


def world_lines(driver):
    text = driver.execute_script(
        f"try {{ return FS.readFile('{WORLD_FILE}', {{encoding: 'utf8'}}); }} catch (e) {{ return null; }}")
    return None if text is None else [l for l in text.split("\n") if l]


def wait_for_edits(driver, more_than, what):
    return wait_for(driver, f"var t = null; try {{ t = FS.readFile('{WORLD_FILE}', {{encoding: 'utf8'}}); }} "
                            f"catch (e) {{}} return t && t.split('\\n').filter(Boolean).length > {more_than};",
                    10, what)


def start_page(driver, url, console):
    begin = time.time()
    driver.get(url)
    # Frame timing from emscripten's main-loop hooks: the work of each frame, and when it ran.
    wait_for(driver, """
        if (typeof Module === 'undefined') return false;
        if (!window.blockgameTimes) {
          window.blockgameTimes = []; window.blockgameStarts = [];
          Module.preMainLoop = function () { window.blockgameT0 = performance.now(); };
          Module.postMainLoop = function () {
            blockgameStarts.push(blockgameT0); blockgameTimes.push(performance.now() - blockgameT0); };
          window.blockgamePersisted = 0;
          Module.onPersisted = function () { blockgamePersisted++; };
        }
        return true;""", 30, "the page script loaded")
    first = wait_for(driver, "return typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber > 0",
                     30, "the first frame")
    first_frame_s = time.time() - begin
    if not check(first is not None and "Renderer: " in console.text(), "the renderer line in the console"):
        raise RuntimeError("the game did not start: " + console.text()[-2000:])
    return first_frame_s


def image_stats(path):
    img = Image.open(path).convert("RGB").resize((WIDTH, HEIGHT))
    st = ImageStat.Stat(img)
    return st.mean, st.stddev


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--native", default="build/release/blockgame", help="native executable for the reference picture")
    parser.add_argument("--out", help="folder for the screenshots (default: BUILD_DIR)")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    out = os.path.abspath(args.out or build)
    for ext in ("html", "js", "wasm", "data"):
        if not check(os.path.isfile(os.path.join(build, "blockgame." + ext)), f"blockgame.{ext} built"):
            return 1

    figures = {"download_bytes": 0, "download_gzip_bytes": 0}
    for ext in ("html", "js", "wasm", "data"):
        with open(os.path.join(build, "blockgame." + ext), "rb") as f:
            data = f.read()
        figures["download_bytes"] += len(data)
        figures["download_gzip_bytes"] += len(gzip.compress(data, 9))
        figures[ext + "_bytes"] = len(data)
    check(figures["download_gzip_bytes"] <= 4 * 1024 * 1024, "the first download is at most 4 MB compressed")
    # The music lies beside the page, fetched after the first frame.
    music = sorted(glob.glob(os.path.join(build, "music", "music_*.ogg")))
    figures["music_bytes"] = sum(os.path.getsize(m) for m in music)
    check(len(music) == 5, f"the five pieces of music beside the page ({len(music)})")

    server = serve(build)
    # The game scene straight away (the title screen comes first otherwise).
    url = f"http://127.0.0.1:{server.server_address[1]}/blockgame.html?scene=Singleplayer"
    profile = tempfile.mkdtemp(prefix="blockgame-chromium-")
    driver = open_browser(profile)
    try:
        console = Console(driver)
        figures["first_frame_s"] = round(start_page(driver, url, console), 3)
        # A figure, not a check: the time depends on the machine's load (bench it, don't test it).
        print(f"      start to first frame {figures['first_frame_s']} s", flush=True)
        wait_frames(driver, 120)
        check(canvas_size(driver) == [WIDTH, HEIGHT], f"the canvas fills the page ({canvas_size(driver)})")
        log = console.text()
        check("Audio: " in log and "Audio: no sound output" not in log, "the sound line in the console")

        # The picture before any input, against the native one of the same scene.
        shot = os.path.join(out, "web-screenshot.png")
        driver.save_screenshot(shot)
        mean, std = image_stats(shot)
        check(min(std) > 20, f"the picture has content (channel deviations {[round(s, 1) for s in std]})")
        native = os.path.join(out, "native-screenshot.png")
        if os.path.exists(args.native):
            with tempfile.TemporaryDirectory() as data_dir:
                env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
                subprocess.run([args.native, "--scene", "Singleplayer", "--data-dir", data_dir, "--frames", "120",
                                "--size", f"{WIDTH}x{HEIGHT}", "--screenshot", native], env=env, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            native_mean, native_std = image_stats(native)
            diff = max(abs(a - b) for a, b in zip(mean, native_mean))
            figures["mean_difference_to_native"] = round(diff, 2)
            check(diff < 12, f"the picture's colours match the native one (largest mean difference {diff:.1f}/255)")

        # Frame figures over the frames so far (the first few build the start range).
        times = driver.execute_script("return blockgameTimes.slice(30);")
        starts = driver.execute_script("return blockgameStarts.slice(30);")
        if times:
            figures["frame_work_ms_p50"] = round(statistics.median(times), 2)
            figures["frame_interval_ms_p50"] = round(statistics.median(b - a for a, b in zip(starts, starts[1:])), 2)

        # A tap on the ground ahead places the chosen block and lets the sound play.
        before = world_lines(driver) or []
        tap(driver, 900, 450)
        wait_frames(driver, 10)
        lines = wait_for_edits(driver, len(before), "the tap placed a block")
        after_tap = world_lines(driver) or []
        check(lines is not None and len(after_tap) == len(before) + 1, f"one edit from the tap ({after_tap[len(before):]})")
        running = driver.execute_script(
            "return blockgameAudioContexts.length > 0 && blockgameAudioContexts.every(c => c.state === 'running');")
        check(running, "the sound runs after the first touch")

        # The key "2" chooses the second hotbar slot; the next tap places that block instead.
        driver.find_element("id", "canvas").send_keys("2")
        wait_frames(driver, 5)
        tap(driver, 960, 420)
        wait_for_edits(driver, len(after_tap), "the second tap placed a block")
        edits = world_lines(driver) or []
        codes = [l.rsplit(",", 1)[-1] for l in edits[len(before):]]
        check(len(codes) == 2 and codes[0] != codes[1], f"the key chose another block ({codes})")
        wait_frames(driver, 10)
        driver.save_screenshot(os.path.join(out, "web-screenshot-edited.png"))

        # Mouse and keyboard: a click takes the mouse, moving it looks down at the ground in
        # front, and a right click places the chosen block at the crosshair.
        canvas = driver.find_element("id", "canvas")
        ActionChains(driver).move_to_element(canvas).click().perform()
        wait_frames(driver, 5)
        ActionChains(driver).move_by_offset(0, 250).perform()
        wait_frames(driver, 5)
        ActionChains(driver).context_click().perform()
        count = len(edits)
        wait_for_edits(driver, count, "the right click placed a block")
        edits = world_lines(driver) or []
        check(len(edits) == count + 1, f"one edit from the right click ({edits[count:]})")
        wait_frames(driver, 10)
        driver.save_screenshot(os.path.join(out, "web-screenshot-mouse.png"))

        errors = [e["message"] for e in console.read() if e["level"] == "SEVERE"]
        # The music arrives after the first frame and the game scene's player takes it.
        wait_for(driver, "return FS.analyzePath('/assets/Sounds/music_game_3.ogg').exists", 60,
                 "the music fetched after the first frame")
        warnings = [e["message"] for e in console.read() if "warning: " in e["message"]]
        check(not errors, f"no errors in the console {errors[:3]}")
        check(not warnings, f"no game warnings in the console {warnings[:3]}")

        # The edits survive a reload: the world file comes back from IndexedDB.
        wait_for(driver, "return blockgamePersisted > 0", 10, "the saves copied to the browser storage")
        console = Console(driver)
        start_page(driver, url, console)
        wait_frames(driver, 10)
        kept = world_lines(driver) or []
        check(kept[:len(edits)] == edits and len(edits) >= 3, f"the edits survive a reload ({len(kept)} lines)")
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)

    print(json.dumps(figures), flush=True)
    print("screenshots: " + os.path.join(out, "web-screenshot.png") + ", " + os.path.join(out, "web-screenshot-edited.png"))
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
