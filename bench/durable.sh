#!/usr/bin/env bash
# The durable replace against cp -r followed by sync of every file, on a disk folder, in
# alternating rounds: each round times `replace` with every CLI given, on a fresh copy of a
# 500-page site of 40 KB pages (synced before the clock starts), then `cp -r` of the site and
# `sync FILE...` of every copied file. Prints one line per timing and the medians.
#   bash bench/durable.sh SITEGEN DIR ROUNDS CLI...
# e.g. bash bench/durable.sh build/bench/qb-sitegen /var/tmp/qb-durable 3 build/src/cli/quillbrook-cli
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"
sitegen=$1 dir=$2 rounds=$3
shift 3
rm -rf "$dir"
mkdir -p "$dir"
trap 'rm -rf "$dir" "$QB_BENCH_STATE"' EXIT
"$sitegen" site "$dir/pristine" 500 40000 >/dev/null
echo "file system of $dir: $(stat -f -c %T "$dir") ($(df -T "$dir" | awk 'NR == 2 { print $2 }'))"
declare -A times
for round in $(seq 1 "$rounds"); do
  for cli in "$@"; do
    rm -rf "$dir/site"
    cp -r "$dir/pristine" "$dir/site"
    sync
    t=$(seconds "$cli" replace --quiet --marker '<!--site counter-->' "$dir/site")
    echo "round $round: $cli replace: $t s"
    times[$cli]+="$t "
  done
  rm -rf "$dir/copy"
  sync
  t=$(seconds bash -c 'cp -r "$1/pristine" "$1/copy" && find "$1/copy" -type f -exec sync {} +' _ "$dir")
  echo "round $round: cp -r + sync FILE...: $t s"
  times[cp]+="$t "
done
for key in "${!times[@]}"; do
  echo "median $key: $(tr ' ' '\n' <<<"${times[$key]}" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') s"
done
