#!/usr/bin/env bash
# Times the window's replace run against `quillbrook-cli replace --jobs 1` on the same generated site,
# alternating the two so that both meet the same state of a shared machine. The batch command
# is timed as a whole process, the window's run from the press of "Replace String" to its end
# (starting Qt and building the window are not part of the run).
# Usage: compare.sh BUILD_DIR [PAGES] [ROUNDS] [WORK_DIR]
set -euo pipefail
shopt -s inherit_errexit
build=${1:?usage: compare.sh BUILD_DIR [PAGES] [ROUNDS] [WORK_DIR]}
pages=${2:-2000}
rounds=${3:-5}
work=${4:-/dev/shm/quillbrook-window-bench}
cli=$build/src/cli/quillbrook-cli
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

# Each run writes its CPU time (user + system) to $work/cpu and its wall time to $work/wall;
# on a shared machine the CPU time is the steadier of the two.
run_cli() {
  /usr/bin/time -f '%U %S %e' -o "$work/time" \
    "$cli" replace --jobs 1 --marker '<!--counter-->' --with "$work/with.txt" --list "$1" --quiet
  awk '{printf "%.3f", $1 + $2 > "'"$work/cpu"'"; printf "%.3f", $3 > "'"$work/wall"'"}' "$work/time"
}
# The window's run alone: from the press of "Replace String" to the end of the run.
run_window() {
  "$window" '<!--counter-->' "$work/with.txt" "$1" |
    awk '{printf "%.3f", $(NF-4) > "'"$work/cpu"'"; printf "%.3f", $(NF-1) > "'"$work/wall"'"}'
}
fresh_site() {
  rm -rf "$work/site"
  cp -r "$work/pristine" "$work/site"
  (cd "$work/site" && ls | sort -V | sed "s|^|$work/site/|") >"$work/list.txt"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "site: $pages pages of $(wc -l <"$page") lines ($(wc -c <"$page") bytes) in $work"
cli_cpu=() cli_wall=() win_cpu=() win_wall=()
for r in $(seq 1 "$rounds"); do
  fresh_site
  run_cli "$work/list.txt"
  cli_cpu+=("$(cat "$work/cpu")") cli_wall+=("$(cat "$work/wall")")
  fresh_site
  run_window "$work/list.txt"
  win_cpu+=("$(cat "$work/cpu")") win_wall+=("$(cat "$work/wall")")
  printf 'round %d: cpu: cli %s s, window %s s (ratio %s); wall: cli %s s, window %s s (ratio %s)\n' \
    "$r" "${cli_cpu[-1]}" "${win_cpu[-1]}" "$(ratio "${win_cpu[-1]}" "${cli_cpu[-1]}")" \
    "${cli_wall[-1]}" "${win_wall[-1]}" "$(ratio "${win_wall[-1]}" "${cli_wall[-1]}")"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
cc=$(median "${cli_cpu[@]}") wc=$(median "${win_cpu[@]}")
cw=$(median "${cli_wall[@]}") ww=$(median "${win_wall[@]}")
printf 'median: cpu: cli %s s, window %s s (ratio %s); wall: cli %s s, window %s s (ratio %s)\n' \
  "$cc" "$wc" "$(ratio "$wc" "$cc")" "$cw" "$ww" "$(ratio "$ww" "$cw")"
rm -rf "$work"
