#!/usr/bin/python3
"""The browser build in headless Chromium, end to end.

    tests/web/browser_smoke.py BUILD_DIR [--native EXE] [--out DIR]

Serves BUILD_DIR (blockgame.html, .js, .wasm, .data) on 127.0.0.1, opens the page at 1280 x 720
in a fresh browser profile and checks that:
  - the game starts (renderer and sound lines in the console, no errors) and draws frames;
  - the picture has content, and its statistics are close to the native offscreen picture's;
  - a tap on the world places a block and unlocks the sound; a key chooses another hotbar slot,
    and the next tap places that block; with the mouse, the view turns and a right click places;
  - after a reload the edits are still in the world file kept in the browser's storage;
  - a second tab of the page says the game is open elsewhere and never starts; once the first
    tab is closed, a reload of the second plays with the same edits;
  - the server sends each file precompressed with the right headers, and a first visit fetches
    each of the game's files once (the service worker keeps the page's copies);
and then, as a phone (390 x 844 at device scale 3, touch, sound held until a gesture), that:
  - the title screen has no Quit; a world is named through the page's text field the way a soft
    keyboard types (Input.insertText);
  - full screen from a tap survives rotation (the canvas follows the visible area);
  - the sound starts suspended, runs after the first touch and is suspended while hidden;
  - each bad address (?scene, ?seed, ?world) and a browser without WebGL 2 show a failure page;
  - a lost WebGL context comes back in the same world without losing an edit;
  - with the service worker installed and the server gone, the game starts offline with its worlds.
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
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import web_serve  # noqa: E402

from PIL import Image, ImageStat
from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput

WORLD_FILE = "/data/world-00000000-0000-4000-8000-000000000001.dat"
WIDTH, HEIGHT = 1280, 720
PHONE_W, PHONE_H, PHONE_SCALE = 390, 844, 3
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def serve(directory):
    # The same server as scripts/web.sh serve: precompressed files by Accept-Encoding. It
    # counts the requests for each file (server.requests).
    requests = {}

    class Counting(web_serve.Handler):
        quiet = True

        def do_GET(self):
            name = self.path.split("?")[0].lstrip("/")
            requests[name] = requests.get(name, 0) + 1
            super().do_GET()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Counting, directory=directory))
    server.requests = requests
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def open_browser(profile, extra=()):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                f"--window-size={WIDTH},{HEIGHT}", f"--user-data-dir={profile}", "--disable-dev-shm-usage", *extra):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = ChromeService(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_script_timeout(60)
    # Sound held until a gesture, as a phone's browser does: headless Chromium starts every audio
    # context running, whatever its autoplay policy flag says, so each new one is suspended here.
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """(function () {
        var Base = window.AudioContext || window.webkitAudioContext;
        if (!Base) return;
        var Held = function (options) { var c = new Base(options); c.suspend(); return c; };
        Held.prototype = Base.prototype;
        window.AudioContext = window.webkitAudioContext = Held;
      })();"""})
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


def check_serving(server):
    """Each file as a browser asks for it: the precompressed copy it accepts, under the file's own type."""
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    cases = [("blockgame.wasm", "br, gzip", "br", "application/wasm"),
             ("blockgame.wasm", "gzip", "gzip", "application/wasm"),
             ("blockgame.wasm", "identity", None, "application/wasm"),
             ("blockgame.data", "gzip, deflate, br", "br", "application/octet-stream"),
             ("blockgame.js", "br", "br", "text/javascript"),
             ("blockgame.webmanifest", "br", "br", "application/manifest+json")]
    for name, accept, encoding, mime in cases:
        request = urllib.request.Request(base + name, headers={"Accept-Encoding": accept})
        with urllib.request.urlopen(request) as r:
            body = r.read()
            got = (r.headers.get("Content-Encoding"), r.headers.get("Content-Type"), r.headers.get("Vary"))
        check(got == (encoding, mime, "Accept-Encoding") and len(body) == int(r.headers["Content-Length"]),
              f"{name} with Accept-Encoding {accept!r} comes as {got}")


def cdp(driver, command, params=None):
    return driver.execute_cdp_cmd(command, params or {})


def phone_metrics(driver, portrait=True, insets=None):
    w, h = (PHONE_W, PHONE_H) if portrait else (PHONE_H, PHONE_W)
    cdp(driver, "Emulation.setDeviceMetricsOverride",
        {"width": w, "height": h, "deviceScaleFactor": PHONE_SCALE, "mobile": True,
         "screenWidth": w, "screenHeight": h,
         "screenOrientation": {"type": "portraitPrimary" if portrait else "landscapePrimary",
                               "angle": 0 if portrait else 90}})
    if insets is not None:
        try:
            cdp(driver, "Emulation.setSafeAreaInsetsOverride", {"insets": insets})
        except Exception as e:  # an older browser: the insets stay zero
            print(f"skip  notch insets (the browser cannot emulate them: {str(e).splitlines()[0]})", flush=True)


def touch(driver, x, y, hold=0.25):
    # Held over a few frames: a phone-sized picture takes over 100 ms a frame under SwiftShader.
    tap(driver, x, y, hold)


def find_widget(driver, kind, region=None):
    """CSS pixel of the first point (on a grid) whose widget is of `kind` (see the page's blockgame_widget_at)."""
    return driver.execute_script("""
        var kind = arguments[0], region = arguments[1], c = document.getElementById('canvas');
        var k = c.width / c.clientWidth, r = region || [0, 0, c.clientWidth, c.clientHeight];
        for (var y = r[1] + 3; y < r[3]; y += 6)
          for (var x = r[0] + 3; x < r[2]; x += 6)
            if (Module._blockgame_widget_at(x * k, y * k) === kind) return [x, y];
        return null;""", kind, region)


def failure_shown(driver):
    return driver.execute_script("""var f = document.getElementById('failure');
        if (!f || f.hidden) return null;
        return [document.getElementById('failure-title').textContent, document.getElementById('failure-text').textContent,
                Array.from(document.querySelectorAll('#failure-actions a')).map(a => a.getAttribute('href'))];""")


def phone(build, out, figures):
    server = serve(build)
    base = f"http://127.0.0.1:{server.server_address[1]}/blockgame.html"
    profile = tempfile.mkdtemp(prefix="blockgame-phone-")
    driver = open_browser(profile)
    try:
        cdp(driver, "Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        phone_metrics(driver, portrait=True)
        console = Console(driver)

        # Bad addresses: a page that says what is wrong and links to one that works.
        for query, key in (("scene=Nope", "scene"), ("seed=abc", "seed"), ("seed=99999999999", "seed"),
                           ("world=../x", "world")):
            driver.get(f"{base}?{query}")
            shown = wait_for(driver, "var f = document.getElementById('failure'); return f && !f.hidden;", 30,
                             f"a failure page for ?{query}")
            page = failure_shown(driver) if shown else None
            check(page is not None and key in page[1] and all(f"{key}=" not in href for href in page[2]),
                  f"?{query}: {page}")
        driver.save_screenshot(os.path.join(out, "phone-failure.png"))

        # The game in a world, as a phone player holds it: one edit to keep through everything below.
        phone_metrics(driver, portrait=False)
        begin = time.time()
        driver.get(f"{base}?scene=Singleplayer")
        wait_for(driver, "return typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber > 0", 60,
                 "the first frame on the phone")
        figures["phone_first_frame_s"] = round(time.time() - begin, 3)
        driver.execute_script("""window.blockgameTimes = [];
            Module.preMainLoop = function () { window.blockgameT0 = performance.now(); };
            Module.postMainLoop = function () { blockgameTimes.push(performance.now() - blockgameT0); };""")
        wait_frames(driver, 30, 120)
        check(driver.execute_script("return document.getElementById('loading').hidden;"),
              "the loading screen goes at the first frame")
        check(canvas_size(driver) == [PHONE_H * PHONE_SCALE, PHONE_W * PHONE_SCALE],
              f"the canvas has the phone's pixels ({canvas_size(driver)})")
        check(driver.execute_script("return blockgameAudioContexts.every(c => c.state === 'suspended');"),
              "the sound waits for the first touch")
        before = world_lines(driver) or []
        # The ground ahead may still be on its way at a phone's frame rate: tap until it is there.
        for _ in range(6):
            touch(driver, PHONE_H * 0.7, PHONE_W * 0.625)
            wait_frames(driver, 5, 60)
            if len(world_lines(driver) or []) > len(before):
                break
            time.sleep(1)
        wait_for_edits(driver, len(before), "a touch placed a block")
        edits = world_lines(driver) or []
        check(wait_for(driver, "return blockgameAudioContexts.every(c => c.state === 'running');", 5,
                       "the sound runs after the first touch") is not None, "the game resumed the sound at the touch")
        times = driver.execute_script("return (window.blockgameTimes || []).slice(10);")
        if times:
            figures["phone_frame_work_ms_p50"] = round(statistics.median(times), 2)

        # Hidden: the sound stops; shown again: it runs.
        driver.execute_script("""window.blockgameSeen = [];
            document.addEventListener('visibilitychange', function () {
              setTimeout(function () { blockgameSeen.push([document.visibilityState,
                blockgameAudioContexts.map(c => c.state).join()]); }, 300); });""")
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        time.sleep(1.5)
        driver.close()
        driver.switch_to.window(first)
        time.sleep(1)
        seen = driver.execute_script("return blockgameSeen;")
        hidden = [state for v, state in seen if v == "hidden"]
        if not seen:
            print("skip  sound while hidden (this browser keeps a background tab visible)", flush=True)
        else:
            check(hidden and all("running" not in st for st in hidden) and seen[-1][0] == "visible"
                  and "suspended" not in seen[-1][1], f"the sound pauses while the page is hidden ({seen})")

        # Full screen from the page's button, then the phone turns: the canvas follows.
        phone_metrics(driver, portrait=True)
        wait_frames(driver, 5, 60)
        button = driver.execute_script("var r = document.getElementById('fullscreen').getBoundingClientRect();"
                                       "return [r.left + r.width / 2, r.top + r.height / 2];")
        touch(driver, *button)
        full = wait_for(driver, "return document.fullscreenElement === document.documentElement;", 5,
                        "full screen from a tap")
        phone_metrics(driver, portrait=False, insets={"top": 0, "left": 47, "right": 47, "bottom": 21})
        wait_frames(driver, 10, 60)
        size = wait_for(driver, f"var c = document.getElementById('canvas'); return c.width === {PHONE_H * PHONE_SCALE}"
                                f" && c.height === {PHONE_W * PHONE_SCALE} && [c.width, c.height];", 10,
                        "the canvas follows the rotation")
        check(full is not None and size is not None, f"after full screen and a rotation the canvas is {canvas_size(driver)}")
        driver.execute_script("document.exitFullscreen && document.exitFullscreen();")
        wait_for(driver, "return !document.fullscreenElement;", 5, "full screen ends")
        wait_frames(driver, 5, 60)
        right = driver.execute_script("return window.innerWidth - document.getElementById('fullscreen')"
                                      ".getBoundingClientRect().right;")
        shot = os.path.join(out, "phone-landscape.png")
        driver.save_screenshot(shot)
        check(right >= 47 or driver.execute_script(
            "return getComputedStyle(document.getElementById('safe-probe')).paddingLeft;") == "0px",
              f"the page's button keeps clear of the notch ({right:.0f} px from the edge)")

        # Back in portrait: the title screen has no Quit, and a world is named as a phone types.
        phone_metrics(driver, portrait=True, insets={"top": 47, "left": 0, "right": 0, "bottom": 34})
        driver.get(base)
        wait_for(driver, "return typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber > 5", 60,
                 "the title screen")
        wait_frames(driver, 20, 60)
        # Quit's corner: top right, 150 x 76 reference pixels of a 720-wide canvas.
        k = PHONE_W / 720
        check(find_widget(driver, 3, [PHONE_W - 150 * k, 47, PHONE_W, 47 + 76 * k]) is None, "no Quit on the title screen")
        # "Create New World", the list's first button (on an upright phone 35-40 % down the screen),
        # makes a row with a name field.
        create = find_widget(driver, 3, [PHONE_W * 0.4, PHONE_H * 0.365, PHONE_W * 0.6, PHONE_H * 0.385])
        field = None
        if check(create is not None, "the title screen's Create New World button"):
            for _ in range(4):
                touch(driver, *create)
                wait_frames(driver, 10, 60)
                field = find_widget(driver, 2)
                if field:
                    break
        if check(field is not None, "the title screen has a world's name field"):
            touch(driver, *field)
            focused = wait_for(driver, "return document.activeElement && document.activeElement.id === 'text-entry';",
                               5, "the page's text field takes the focus")
            driver.execute_script("var e = document.getElementById('text-entry'); e.select && e.select();")
            cdp(driver, "Input.insertText", {"text": "Fjällstuga 雪"})
            cdp(driver, "Input.dispatchKeyEvent", {"type": "keyDown", "key": "Enter", "code": "Enter",
                                                    "windowsVirtualKeyCode": 13})
            cdp(driver, "Input.dispatchKeyEvent", {"type": "keyUp", "key": "Enter", "code": "Enter",
                                                    "windowsVirtualKeyCode": 13})
            named = wait_for(driver, "try { return FS.readFile('/data/game.dat', {encoding: 'utf8'})"
                                     ".indexOf('Fjällstuga 雪') >= 0; } catch (e) { return false; }", 10,
                             "the typed name saved")
            check(focused is not None and named is not None, "a world named through the soft keyboard's path")
            check(driver.execute_script("return document.activeElement.id !== 'text-entry';"),
                  "the page's field lets go when the edit ends")
        driver.save_screenshot(os.path.join(out, "phone-title.png"))

        # A lost context: the page saves, and comes back into the same world with the edit.
        driver.get(f"{base}?scene=Singleplayer")
        wait_for(driver, "return typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber > 10", 60,
                 "the world again")
        driver.execute_script("window.blockgameBeforeLoss = true; var x = Module.ctx.getExtension('WEBGL_lose_context');"
                              "x.loseContext(); setTimeout(function () { x.restoreContext(); }, 300);")
        back = wait_for(driver, "return !window.blockgameBeforeLoss && typeof Browser !== 'undefined' && "
                                "Browser.mainLoop.currentFrameNumber > 10;", 60, "the world after a lost context")
        kept = world_lines(driver) or []
        check(back is not None and kept[:len(edits)] == edits and len(edits) > len(before),
              f"the lost context came back in the world with its edits ({len(kept)} lines, "
              f"{driver.execute_script('return location.search;')})")

        # Offline: the service worker has the files; the server goes away.
        ready = wait_for(driver, "return !!(navigator.serviceWorker && navigator.serviceWorker.controller);", 30,
                         "the service worker controls the page")
        server.shutdown()
        server.server_close()
        driver.get(base)
        offline = wait_for(driver, "return typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber > 5;",
                           60, "the title screen offline")
        worlds = driver.execute_script("try { return FS.readFile('/data/game.dat', {encoding: 'utf8'}); } "
                                       "catch (e) { return ''; }") or ""
        check(ready is not None and offline is not None and "Fjällstuga" in worlds,
              f"offline, the game starts from the service worker's cache with its worlds (worker: {ready}, "
              f"frames: {offline}, worlds: {worlds!r})")
        driver.save_screenshot(os.path.join(out, "phone-offline.png"))
        errors = [e["message"] for e in console.read() if e["level"] == "SEVERE"
                  and "ERR_CONNECTION_REFUSED" not in e["message"] and "ERR_EMPTY_RESPONSE" not in e["message"]]
        check(not errors, f"no errors in the phone's console {errors[:3]}")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

    # No WebGL 2: the page says so instead of staying black.
    profile = tempfile.mkdtemp(prefix="blockgame-nogl-")
    server = serve(build)
    driver = open_browser(profile, ("--disable-webgl2",))
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/blockgame.html")
        wait_for(driver, "var f = document.getElementById('failure'); return f && !f.hidden;", 30,
                 "a failure page without WebGL 2")
        page = failure_shown(driver)
        check(page is not None and "WebGL 2" in page[1], f"without WebGL 2: {page}")
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--native", default="build/release/blockgame", help="native executable for the reference picture")
    parser.add_argument("--skip-native", action="store_true", help="leave out the comparison with the native picture")
    parser.add_argument("--out", help="folder for the screenshots (default: BUILD_DIR)")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    out = os.path.abspath(args.out or build)
    for ext in ("html", "js", "wasm", "data"):
        if not check(os.path.isfile(os.path.join(build, "blockgame." + ext)), f"blockgame.{ext} built"):
            return 1

    figures = {"download_bytes": 0, "download_gzip_bytes": 0, "download_br_bytes": 0}
    for ext in ("html", "js", "wasm", "data"):
        name = os.path.join(build, "blockgame." + ext)
        with open(name, "rb") as f:
            data = f.read()
        figures["download_bytes"] += len(data)
        figures["download_gzip_bytes"] += len(gzip.compress(data, 9))
        figures[ext + "_bytes"] = len(data)
        if check(os.path.isfile(name + ".br"), f"blockgame.{ext}.br written beside it"):
            figures["download_br_bytes"] += os.path.getsize(name + ".br")
    check(figures["download_gzip_bytes"] <= 4 * 1024 * 1024, "the first download is at most 4 MB compressed")
    # The music lies beside the page, fetched after the first frame.
    music = sorted(glob.glob(os.path.join(build, "music", "music_*.ogg")))
    figures["music_bytes"] = sum(os.path.getsize(m) for m in music)
    check(len(music) == 5, f"the five pieces of music beside the page ({len(music)})")

    server = serve(build)
    check_serving(server)
    server.requests.clear()  # the browser's own requests from here on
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
        if args.skip_native:
            print("skip  the comparison with the native picture (--skip-native)", flush=True)
        elif not check(os.path.exists(args.native), f"the native game for the reference picture at {args.native} "
                                                    "(cmake --build --preset release --target blockgame)"):
            pass
        else:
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
        check(driver.execute_script("return blockgameAudioContexts.length > 0 && "
                                    "blockgameAudioContexts.every(c => c.state === 'suspended');"),
              "the sound waits for the first gesture")
        before = world_lines(driver) or []
        tapped_at = driver.execute_script("return performance.now();")
        tap(driver, 900, 450)
        wait_frames(driver, 10)
        lines = wait_for_edits(driver, len(before), "the tap placed a block")
        if lines is None:
            # For the next look at a missed tap: the frames around it (long ones can turn a tap into a hold).
            starts, works = driver.execute_script("return [blockgameStarts, blockgameTimes];")
            around = [(round(s - tapped_at), round(w)) for s, w in zip(starts, works) if abs(s - tapped_at) < 1500]
            print(f"      frames around the tap [start ms from the tap, work ms]: {around}", flush=True)
            driver.save_screenshot(os.path.join(out, "web-screenshot-missed-tap.png"))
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

        # The service worker keeps the files the page fetched: a first visit downloads each once.
        worker = wait_for(driver, "return !!(navigator.serviceWorker && navigator.serviceWorker.controller);", 60,
                          "the service worker takes the page")
        fetched = {n: server.requests.get(n, 0) for n in ("blockgame.wasm", "blockgame.data", "blockgame.js")}
        check(worker is not None and all(v == 1 for v in fetched.values()),
              f"a first visit fetches each of the game's files once, service worker included ({fetched})")

        # The edits survive a reload: the world file comes back from IndexedDB.
        wait_for(driver, "return blockgamePersisted > 0", 10, "the saves copied to the browser storage")
        console = Console(driver)
        start_page(driver, url, console)
        wait_frames(driver, 10)
        kept = world_lines(driver) or []
        check(kept[:len(edits)] == edits and len(edits) >= 3, f"the edits survive a reload ({len(kept)} lines)")

        # A second tab of the page shares the saves: it says so and never starts the game. Once
        # the first tab is closed, a reload of the second plays on with the same edits.
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        second = driver.current_window_handle
        driver.get(url)
        shown = wait_for(driver, "var f = document.getElementById('failure'); return f && !f.hidden;", 30,
                         "a page message in the second tab")
        page = failure_shown(driver) if shown else None
        time.sleep(2)  # time for a start that should not happen
        idle = driver.execute_script("return (typeof Browser === 'undefined' || !Browser.mainLoop.currentFrameNumber)"
                                     " && typeof Module !== 'undefined' && !Module.calledRun;")
        check(page is not None and "another tab" in page[0] and idle,
              f"a second tab shows the page message and never runs the game ({page}, idle: {idle})")
        driver.save_screenshot(os.path.join(out, "web-second-tab.png"))
        driver.switch_to.window(first)
        check(wait_frames(driver, 5) is not None, "the first tab plays on beside it")
        driver.close()
        driver.switch_to.window(second)
        reloads = 0
        for reloads in range(1, 6):  # the lock goes with the closed tab, a moment after it
            time.sleep(0.5)
            driver.refresh()
            if wait_for(driver, "return (typeof Browser !== 'undefined' && Browser.mainLoop.currentFrameNumber > 0) || "
                                "!document.getElementById('failure').hidden;", 30, "the second tab after a reload") \
                    and not failure_shown(driver):
                break
        wait_frames(driver, 10)
        reopened = world_lines(driver) or []
        check(not failure_shown(driver) and reopened[:len(edits)] == edits,
              f"with the first tab closed the second plays with its edits ({len(reopened)} lines, {reloads} reload(s))")
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)

    phone(build, out, figures)

    print(json.dumps(figures), flush=True)
    print("screenshots: " + os.path.join(out, "web-screenshot.png") + ", " + os.path.join(out, "web-screenshot-edited.png"))
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
