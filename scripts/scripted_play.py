#!/usr/bin/env python3
"""Writes a random but reproducible play session as a --input script (see
src/platform/io/input_script.h): walking, looking, jumping, digging, placing, choosing hotbar
slots and opening the inventory, at roughly the pace of a player.

    scripts/scripted_play.py --frames 108000 --seed 7 > play.txt
    build/release/blockgame --input play.txt --data-dir /tmp/soak

The first click captures the mouse; the script never presses Escape, so the run only ends by
--frames, a scripted "quit" (--quit) or a kill.
"""
import argparse
import random
import sys


def session(frames, seed, quit_at_end=False, edit_weight=1.0):
    rng = random.Random(seed)
    out = ["# scripted play, seed %d, %d frames" % (seed, frames)]
    ev = lambda f, text: out.append("%d %s" % (f, text))
    ev(20, "mouse at 640 360")
    ev(21, "mouse down left")  # capture the mouse
    ev(23, "mouse up left")
    ev(30, "mouse move 0 250")  # look down at the ground
    f = 40
    held = set()
    while f < frames - 5:
        kind = rng.choices(["walk", "look", "dig", "place", "hotbar", "wheel", "jump", "inventory"],
                           weights=[3, 3, 2 * edit_weight, 3 * edit_weight, 1, 1, 1, 0.3])[0]
        if kind == "walk":
            key = rng.choice(["W", "A", "S", "D"])
            length = rng.randint(10, 90)
            ev(f, "key %s down" % key)
            ev(min(f + length, frames - 2), "key %s up" % key)
            f += rng.randint(2, length)
        elif kind == "look":
            for _ in range(rng.randint(1, 8)):
                ev(f, "mouse move %d %d" % (rng.randint(-60, 60), rng.randint(-25, 25)))
                f += 1
        elif kind == "dig":
            ev(f, "mouse down left")
            f += rng.randint(40, 150)  # a block breaks after a second of holding
            ev(min(f, frames - 2), "mouse up left")
            f += 2
        elif kind == "place":
            ev(f, "mouse down right")
            ev(f + 2, "mouse up right")
            f += rng.randint(4, 20)
        elif kind == "hotbar":
            ev(f, "key %d down" % rng.randint(1, 4))
            ev(f + 2, "key %d up" % rng.randint(1, 4))
            f += 4
        elif kind == "wheel":
            ev(f, "wheel %d" % rng.choice([-1, 1]))
            f += 3
        elif kind == "jump":
            ev(f, "key Space down")
            ev(f + 5, "key Space up")
            f += 6
        elif kind == "inventory":
            ev(f, "key E down")
            ev(f + 2, "key E up")
            f += rng.randint(30, 120)
            ev(f, "key E down")
            ev(f + 2, "key E up")
            # the inventory frees the mouse: click back into the world
            ev(f + 6, "mouse down left")
            ev(f + 8, "mouse up left")
            f += 10
    if quit_at_end:
        ev(frames - 1, "quit")
    return "\n".join(out) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--frames", type=int, default=3600)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--quit", action="store_true", help="end with a scripted quit")
    p.add_argument("--edits", type=float, default=1.0, help="weight of digging and placing")
    a = p.parse_args()
    sys.stdout.write(session(a.frames, a.seed, a.quit, a.edits))


if __name__ == "__main__":
    main()
