#!/usr/bin/env bash
# Times the window's replace run against `quillbrook-cli replace` on the same generated site,
# alternating the two so that both meet the same state of a shared machine. The batch command
# is timed as a whole process; the window both as a whole process (which includes starting Qt
# and building the window) and as the run alone, from the press of "Replace String".
# Usage: compare.sh BUILD_DIR [PAGES] [ROUNDS] [WORK_DIR]
set -euo pipefail
shopt -s inherit_errexit
build=${1:?usage: compare.sh BUILD_DIR [PAGES] [ROUNDS] [WORK_DIR]}
pages=${2:-2000}
rounds=${3:-5}
work=${4:-/dev/shm/quillbrook-window-bench}
cli=$build/src/quillbrook-cli
window=$build/bench/window/window_bench
[ -x "$cli" ] && [ -x "$window" ] || { echo "build quillbrook-cli and window_bench first"; exit 1; }

rm -rf "$work"
mkdir -p "$work/pristine"
# A page of about 120 lines: a head, a menu of links and images, paragraphs, the counter block
# near the end and the closing tags.
page="$work/page.htm"
{
  printf '<html>\r\n<head>\r\n<title>Page</title>\r\n</head>\r\n<body>\r\n'
  for i in $(seq 1 30); do
    printf '<a href="Section%d/Page%d.HTML"><IMG SRC="Images/Icon%d.GIF"></a>\r\n' "$i" "$i" "$i"
  done
  for i in $(seq 1 80); do
    printf '<p>Paragraph %d of the page, with some text to rewrite and keep as it is.</p>\r\n' "$i"
  done
  printf '<!--counter-->\r\n<script>counter()</script>\r\n<!--end of counter-->\r\n'
  printf '</body>\r\n</html>\r\n'
} >"$page"
for i in $(seq 1 "$pages"); do
  cp "$page" "$work/pristine/Page$i.htm"
done
printf '<!-- new counter -->\r\n<img src="counter.gif">\r\n' >"$work/with.txt"

run_cli() {
  "$cli" replace --marker '<!--counter-->' --with "$work/with.txt" --list "$1" --quiet
}
# Prints the run's own time (from the press of the button to the end of the run).
run_window() {
  "$window" '<!--counter-->' "$work/with.txt" "$1" | awk '{print $(NF-1)}' >"$work/run-time"
}
fresh_site() {
  rm -rf "$work/site"
  cp -r "$work/pristine" "$work/site"
  (cd "$work/site" && ls | sort -V | sed "s|^|$work/site/|") >"$work/list.txt"
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "site: $pages pages of $(wc -l <"$page") lines ($(wc -c <"$page") bytes) in $work"
cli_times=() window_times=() run_times=()
for r in $(seq 1 "$rounds"); do
  fresh_site
  c=$(seconds run_cli "$work/list.txt")
  fresh_site
  w=$(seconds run_window "$work/list.txt")
  run=$(cat "$work/run-time")
  cli_times+=("$c") window_times+=("$w") run_times+=("$run")
  printf 'round %d: cli %.3f s; window process %.3f s (ratio %s), its run %.3f s (ratio %s)\n' \
    "$r" "$c" "$w" "$(ratio "$w" "$c")" "$run" "$(ratio "$run" "$c")"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
mc=$(median "${cli_times[@]}")
mw=$(median "${window_times[@]}")
mr=$(median "${run_times[@]}")
printf 'median: cli %.3f s; window process %.3f s (ratio %s), its run %.3f s (ratio %s)\n' \
  "$mc" "$mw" "$(ratio "$mw" "$mc")" "$mr" "$(ratio "$mr" "$mc")"
rm -rf "$work"
