#!/usr/bin/env python3
"""Drives a running game window with synthetic mouse and keyboard input (X11 XTEST), for
looking at the game as a player would on a machine without a screen:

    Xvfb :99 -screen 0 1280x720x24 &
    DISPLAY=:99 build/release/blockgame --size 1280x720 --data-dir /tmp/play &
    sleep 4
    DISPLAY=:99 scripts/playthrough.py warp:900:300 click:1 key:2 move:0:900 click:3 key:F2

Steps run in order:
    key:NAME[:SECONDS]    press and release a key (X keysym name: w, space, 2, F2, Escape)
    click:BUTTON[:SECONDS] press and release a mouse button (1 left, 2 middle, 3 right)
    move:DX:DY            move the mouse by DX, DY pixels in ten small steps
    warp:X:Y              put the pointer at X, Y
    sleep:SECONDS         wait

F2 saves a screenshot into the game's data folder. Needs only libX11 and libXtst, which come
with the X server packages.
"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeRelativeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


def main(steps):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("playthrough: no X display (set DISPLAY)")

    def flush():
        x11.XFlush(display)

    def press(fake, code, hold):
        fake(display, code, 1, 0)
        flush()
        time.sleep(hold)
        fake(display, code, 0, 0)
        flush()
        time.sleep(0.08)

    for step in steps:
        op, *args = step.split(":")
        if op == "key":
            keysym = x11.XStringToKeysym(args[0].encode())
            if not keysym:
                sys.exit(f"playthrough: unknown key '{args[0]}'")
            press(xtst.XTestFakeKeyEvent, x11.XKeysymToKeycode(display, keysym), float(args[1]) if len(args) > 1 else 0.05)
        elif op == "click":
            press(xtst.XTestFakeButtonEvent, int(args[0]), float(args[1]) if len(args) > 1 else 0.05)
        elif op == "move":
            dx, dy = int(args[0]), int(args[1])
            for _ in range(10):
                xtst.XTestFakeRelativeMotionEvent(display, dx // 10, dy // 10, 0)
                flush()
                time.sleep(0.02)
        elif op == "warp":
            xtst.XTestFakeMotionEvent(display, -1, int(args[0]), int(args[1]), 0)
            flush()
            time.sleep(0.05)
        elif op == "sleep":
            time.sleep(float(args[0]))
        else:
            sys.exit(f"playthrough: unknown step '{step}'")


if __name__ == "__main__":
    main(sys.argv[1:])
