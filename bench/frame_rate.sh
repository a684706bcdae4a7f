#!/usr/bin/env bash
# Frame times of the windowed game under the software rasteriser, at 1, 4 and all raster
# threads and at view distances 4 and 8 chunks: one table row per setting, medians of REPEAT
# runs. The settings take turns within each round, so a change in the machine's load falls on
# all of them alike.
#
#   bench/frame_rate.sh [BUILD_DIR] [FRAMES] [REPEAT]
#
# BUILD_DIR holds the blockgame executable and its assets (default build/release). Set BINARY
# to measure another executable in that folder, VIEWS and THREADS to change the grid (a view
# of "-" runs without --view-distance, at the player's setting). SCENES picks where the player
# stands: "spawn" (the default world's start), "valley" (on a hill looking over a basin) and
# "cave" (in a dug tunnel looking along it); OCCLUSION "on off" also runs each with the hidden
# chunks drawn (--no-occlusion). The last lines give the peak memory of a window that draws one
# triangle (blockgame_gl_floor, when built): the part of rss_mb that is the GL driver's before
# the game draws anything.
set -euo pipefail
build=${1:-build/release}
frames=${2:-600}
repeat=${3:-3}
binary=${BINARY:-blockgame}
threads_list=${THREADS:-"1 4 $(nproc)"}
views=${VIEWS:-"4 8"}
scenes=${SCENES:-spawn}
occlusion_list=${OCCLUSION:-on}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cd "$build"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*\"$1\": \\([0-9.]*\\).*/\\1/p"; }

# The fixed scenes: world seed 1234, the player standing still with the default view (facing +z).
world=00000000-0000-4000-8000-0000000000be
# Writes the scene's save files into a fresh data folder and prints the game's options for it.
prepare_scene() {
  local scene=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  case "$scene" in
    spawn) echo "--scene Singleplayer" ;;
    valley)
      # On a hilltop 80 high; ahead the ground falls to a basin of water at 65 and rises beyond.
      printf -- '-271.5,81.45,-175.5\n14,14,14,14\n' >"$dir/player-$world.dat"
      echo "--world $world --seed 1234"
      ;;
    cave)
      # Forty blocks under the hills (the ground above lies at 63 to 83): a room, a tunnel running
      # 120 blocks ahead with side passages every 24, all dug out of solid rock.
      printf '8.5,38.45,8.5\n14,14,14,14\n' >"$dir/player-$world.dat"
      awk 'BEGIN {
        for (x = 4; x <= 12; x++) for (y = 38; y <= 42; y++) for (z = 4; z <= 12; z++) print x "," y "," z ",a";
        for (x = 7; x <= 9; x++) for (y = 38; y <= 41; y++) for (z = 13; z <= 132; z++) print x "," y "," z ",a";
        for (b = 24; b <= 120; b += 24) for (x = -30; x <= 46; x++) for (y = 38; y <= 40; y++)
          for (z = b; z <= b + 1; z++) print x "," y "," z ",a";
      }' >"$dir/world-$world.dat"
      echo "--world $world --seed 1234"
      ;;
    *) echo "unknown scene '$scene' (spawn, valley or cave)" >&2; exit 2 ;;
  esac
}

declare -A p50 p99 draw rss calls occluded
keys=()
for round in $(seq "$repeat"); do
  for view in $views; do
    for threads in $threads_list; do
      for scene in $scenes; do
        for occlusion in $occlusion_list; do
          key="$threads $view $scene $occlusion"
          [ "$round" = 1 ] && keys+=("$key")
          args=($(prepare_scene "$scene" "$data/run"))
          [ "$view" = - ] || args+=(--view-distance "$view")
          [ "$occlusion" = on ] || args+=(--no-occlusion)
          line=$(LP_NUM_THREADS=$threads ALSOFT_DRIVERS=null MESA_SHADER_CACHE_DISABLE=true \
            xvfb-run -a -s "-screen 0 1280x720x24" "./$binary" --data-dir "$data/run" "${args[@]}" \
            --frames "$frames" --stats --size 1280x720 2>/dev/null | grep '^{' | tail -1)
          p50[$key]+="$(field frame_ms_p50 <<<"$line") "
          p99[$key]+="$(field frame_ms_p99 <<<"$line") "
          draw[$key]+="$(field draw_ms <<<"$line") "
          rss[$key]+="$(field peak_rss_mb <<<"$line") "
          calls[$key]+="$(field draw_calls <<<"$line") "
          occluded[$key]+="$(field chunks_occluded <<<"$line") "
        done
      done
    done
  done
done

med() { tr ' ' '\n' <<<"$1" | grep . | median; }
printf '%-8s %-5s %-7s %-9s %10s %10s %9s %9s %7s %9s\n' threads view scene occlusion frame_p50 frame_p99 draw_ms \
  rss_mb draws occluded
for key in "${keys[@]}"; do
  read -r threads view scene occlusion <<<"$key"
  printf '%-8s %-5s %-7s %-9s %10s %10s %9s %9s %7s %9s\n' "$threads" "$view" "$scene" "$occlusion" \
    "$(med "${p50[$key]}")" "$(med "${p99[$key]}")" "$(med "${draw[$key]}")" "$(med "${rss[$key]}")" \
    "$(med "${calls[$key]}")" "$(med "${occluded[$key]}")"
done
if [ -x ./blockgame_gl_floor ]; then
  floor=$(LP_NUM_THREADS=4 MESA_SHADER_CACHE_DISABLE=true xvfb-run -a -s "-screen 0 1280x720x24" ./blockgame_gl_floor 120 1280x720 \
    2>/dev/null | field peak_rss_mb)
  echo "driver floor: ${floor:-?} MB peak RSS for a 1280x720 window drawing one triangle (4 raster threads)"
fi
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
