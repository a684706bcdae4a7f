#!/usr/bin/env bash
# Frame times of the windowed game under the software rasteriser, at 1, 4 and all raster
# threads and at view distances 4 and 8 chunks: one table row per run, medians of REPEAT runs.
#
#   bench/frame_rate.sh [BUILD_DIR] [FRAMES] [REPEAT]
#
# BUILD_DIR holds the blockgame executable and its assets (default build/release). Set BINARY
# to measure another executable in that folder, VIEWS and THREADS to change the grid (a view
# of "-" runs without --view-distance, at the player's setting). The last lines give the peak
# memory of a window that draws one triangle (blockgame_gl_floor, when built): the part of
# rss_mb that is the GL driver's before the game draws anything.
set -euo pipefail
build=${1:-build/release}
frames=${2:-600}
repeat=${3:-3}
binary=${BINARY:-blockgame}
threads_list=${THREADS:-"1 4 $(nproc)"}
views=${VIEWS:-"4 8"}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cd "$build"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*\"$1\": \\([0-9.]*\\).*/\\1/p"; }

printf '%-8s %-5s %10s %10s %9s %9s %9s\n' threads view frame_p50 frame_p99 draw_ms rss_mb draws
for view in $views; do
  view_args=()
  [ "$view" = - ] || view_args=(--view-distance "$view")
  for threads in $threads_list; do
    p50=() p99=() draw=() rss=() calls=()
    for _ in $(seq "$repeat"); do
      line=$(LP_NUM_THREADS=$threads ALSOFT_DRIVERS=null MESA_SHADER_CACHE_DISABLE=true \
        xvfb-run -a -s "-screen 0 1280x720x24" "./$binary" --scene Singleplayer --data-dir "$data" \
        "${view_args[@]}" --frames "$frames" --stats --size 1280x720 2>/dev/null | grep '^{' | tail -1)
      p50+=("$(field frame_ms_p50 <<<"$line")")
      p99+=("$(field frame_ms_p99 <<<"$line")")
      draw+=("$(field draw_ms <<<"$line")")
      rss+=("$(field peak_rss_mb <<<"$line")")
      calls+=("$(field draw_calls <<<"$line")")
    done
    printf '%-8s %-5s %10s %10s %9s %9s %9s\n' "$threads" "$view" \
      "$(printf '%s\n' "${p50[@]}" | median)" "$(printf '%s\n' "${p99[@]}" | median)" \
      "$(printf '%s\n' "${draw[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | median)" \
      "$(printf '%s\n' "${calls[@]}" | median)"
  done
done
if [ -x ./blockgame_gl_floor ]; then
  floor=$(LP_NUM_THREADS=4 MESA_SHADER_CACHE_DISABLE=true xvfb-run -a -s "-screen 0 1280x720x24" ./blockgame_gl_floor 120 1280x720 \
    2>/dev/null | field peak_rss_mb)
  echo "driver floor: ${floor:-?} MB peak RSS for a 1280x720 window drawing one triangle (4 raster threads)"
fi
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
