#!/usr/bin/env bash
# The careful runs against the careless one, durable, on a disk folder, in alternating rounds:
# each round times, on a fresh copy of a generated site of PAGES pages of 40 KB (synced before
# each clock starts), `replace --no-journal`, `replace` (with its journal), `replace --backup`,
# then over the replaced site `fix-links`, `undo`, `restore` (after a `replace --backup`), and
# `lowercase --files-only` of the site's names against `mv` of the same names in a shell loop
# with `sync` at the end. Prints one line per timing, then each median and its ratio to replace's.
#   bash bench/undo.sh SITEGEN CLI DIR [PAGES] [ROUNDS]
# e.g. bash bench/undo.sh build/bench/qb-sitegen build/src/cli/quillbrook-cli /var/tmp/qb-undo
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"
sitegen=$1 cli=$(realpath "$2") dir=$3 pages=${4:-2000} rounds=${5:-3}
M='<!--site counter-->'
scratch_folder "$dir"
capitalised_site "$sitegen" "$dir/pristine" "$pages"
echo "file system of $dir: $(stat -f -c %T "$dir"), $pages pages, $rounds rounds"
declare -A times
fresh() {
  rm -rf "$dir/site" "$dir/state"
  cp -r "$dir/pristine" "$dir/site"
  sync
}
timed() {
  local name=$1
  shift
  sync
  local t
  t=$(seconds "$@")
  echo "round $round: $name: $t s"
  times[$name]+="$t "
}
for round in $(seq 1 "$rounds"); do
  fresh
  timed replace-no-journal "$cli" replace -q --no-journal --marker "$M" "$dir/site"
  fresh
  timed replace "$cli" replace -q --marker "$M" "$dir/site"
  timed fix-links "$cli" fix-links -q "$dir/site"
  timed undo-fix-links "$cli" undo -q "$dir/site"
  timed undo-replace "$cli" undo -q "$dir/site"
  fresh
  timed replace-backup "$cli" replace -q --backup --marker "$M" "$dir/site"
  timed restore "$cli" restore -q "$dir/site"
  fresh
  timed lowercase "$cli" lowercase -q --files-only --no-fix-links "$dir/site"
  fresh
  timed mv-loop bash -c 'cd "$1" && find . -type f -name "[A-Z]*" | while read -r f; do
    d=${f%/*}; b=${f##*/}; mv -n "$f" "$d/${b,,}"; done && sync' _ "$dir/site"
done
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
base=$(median replace)
for key in replace-no-journal replace replace-backup fix-links restore undo-fix-links undo-replace lowercase mv-loop; do
  m=$(median "$key")
  echo "median $key: $m s ($(awk -v a="$m" -v b="$base" 'BEGIN { printf "%.2f", a / b }') x replace)"
done
echo "lowercase / mv loop: $(awk -v a="$(median lowercase)" -v b="$(median mv-loop)" 'BEGIN { printf "%.2f", a / b }')"
echo "replace / replace --no-journal: $(awk -v a="$base" -v b="$(median replace-no-journal)" 'BEGIN { printf "%.2f", a / b }')"
