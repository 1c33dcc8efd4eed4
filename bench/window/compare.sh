#!/usr/bin/env bash
# Times the window's replace run against `quillbrook-cli replace` on the same generated site,
# alternating the two so that both meet the same state of a shared machine.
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
run_window() {
  "$window" '<!--counter-->' "$work/with.txt" "$1" >/dev/null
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
  echo "$end - $start" | bc -l
}

echo "site: $pages pages of $(wc -l <"$page") lines ($(wc -c <"$page") bytes) in $work"
cli_times=() window_times=()
for r in $(seq 1 "$rounds"); do
  fresh_site
  c=$(seconds run_cli "$work/list.txt")
  fresh_site
  w=$(seconds run_window "$work/list.txt")
  cli_times+=("$c") window_times+=("$w")
  printf 'round %d: cli %.3f s, window %.3f s, ratio %.2f\n' "$r" "$c" "$w" "$(echo "$w / $c" | bc -l)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
mc=$(median "${cli_times[@]}")
mw=$(median "${window_times[@]}")
printf 'median: cli %.3f s, window %.3f s, ratio %.2f\n' "$mc" "$mw" "$(echo "$mw / $mc" | bc -l)"
rm -rf "$work"
