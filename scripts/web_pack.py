#!/usr/bin/python3
"""Packs a browser build for serving (run by the build after the page is linked).

    scripts/web_pack.py BUILD_DIR ICON_DIR SERVICE_WORKER_TEMPLATE

Writes into BUILD_DIR: the app icons (icons/blockgame-192.png, -512.png from ICON_DIR), the web
app manifest, the service worker with the build's version and file list, the file sizes into
blockgame.html (for its loading bar), and a .br and a .gz beside every file a server may send
compressed. Files whose compressed copies are newer than themselves are not compressed again.
"""
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

GAME_FILES = ["blockgame.wasm", "blockgame.data", "blockgame.js"]
COMPRESSED = ["blockgame.html", "blockgame.js", "blockgame.wasm", "blockgame.data", "blockgame-sw.js",
              "blockgame.webmanifest"]
ICON_SIZES = [192, 512]


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def compress(path):
    for ext, make in ((".gz", lambda d: gzip.compress(d, 9, mtime=0)), (".br", None)):
        out = path + ext
        if os.path.exists(out) and os.path.getmtime(out) >= os.path.getmtime(path):
            continue
        if make:
            with open(path, "rb") as f:
                data = make(f.read())
            with open(out, "wb") as f:
                f.write(data)
        elif shutil.which("brotli"):
            subprocess.run(["brotli", "-f", "-q", "11", "-o", out, path], check=True)
            os.utime(out)  # brotli copies the source's time, rounded down: the copy must not look older
        else:
            sys.exit("web_pack: brotli is missing (scripts/setup.sh --web installs it)")


def main():
    build, icons, template = sys.argv[1:4]
    os.makedirs(os.path.join(build, "icons"), exist_ok=True)
    icon_files = []
    for size in ICON_SIZES:
        name = f"icons/blockgame-{size}.png"
        with open(os.path.join(icons, f"{size}x{size}", "blockgame.png"), "rb") as f:
            write_if_changed(os.path.join(build, name), f.read())
        icon_files.append(name)

    manifest = {
        "name": "Blockgame",
        "short_name": "Blockgame",
        "description": "Build with blocks, in the browser and offline.",
        "start_url": "blockgame.html",
        "scope": "./",
        "display": "fullscreen",
        "orientation": "any",
        "background_color": "#0d0f17",
        "theme_color": "#0d0f17",
        "icons": [{"src": n, "sizes": f"{s}x{s}", "type": "image/png", "purpose": "any"}
                  for n, s in zip(icon_files, ICON_SIZES)],
    }
    write_if_changed(os.path.join(build, "blockgame.webmanifest"), (json.dumps(manifest, indent=2) + "\n").encode())

    sizes = {n: os.path.getsize(os.path.join(build, n)) for n in GAME_FILES}
    # The game's own files, by content: the page hands the worker the copies it fetched under
    # this name, so that a first visit downloads them once.
    game_digest = hashlib.sha256()
    for name in GAME_FILES:
        with open(os.path.join(build, name), "rb") as f:
            game_digest.update(name.encode() + b"\0" + f.read())
    game_build = game_digest.hexdigest()[:16]
    html_path = os.path.join(build, "blockgame.html")
    with open(html_path, encoding="utf-8") as f:
        html = f.read()
    html, count = re.subn(r"var BLOCKGAME_FILES = [^;]*;", "var BLOCKGAME_FILES = " + json.dumps(sizes) + ";", html,
                          count=1)
    if count != 1:
        sys.exit("web_pack: blockgame.html has no BLOCKGAME_FILES line")
    html, count = re.subn(r"var BLOCKGAME_BUILD = [^;]*;", "var BLOCKGAME_BUILD = " + json.dumps(game_build) + ";",
                          html, count=1)
    if count != 1:
        sys.exit("web_pack: blockgame.html has no BLOCKGAME_BUILD line")
    write_if_changed(html_path, html.encode("utf-8"))

    # The version: everything the worker keeps, so that any change makes a new cache.
    cached = ["blockgame.html"] + GAME_FILES + ["blockgame.webmanifest"] + icon_files
    digest = hashlib.sha256()
    for name in cached:
        with open(os.path.join(build, name), "rb") as f:
            digest.update(name.encode() + b"\0" + f.read())
    with open(template, encoding="utf-8") as f:
        worker = f.read()
    worker = (worker.replace("@VERSION@", digest.hexdigest()[:16]).replace("@FILES@", json.dumps(cached))
              .replace("@GAME_BUILD@", game_build))
    write_if_changed(os.path.join(build, "blockgame-sw.js"), worker.encode("utf-8"))

    for name in COMPRESSED:
        compress(os.path.join(build, name))


if __name__ == "__main__":
    main()
