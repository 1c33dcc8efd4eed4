#!/usr/bin/env bash
# `replace`, `replace --backup` and `restore` on one folder of many pages, on a memory file
# system, in alternating rounds: each round times, for every CLI given, `replace` on a fresh
# copy of the folder, `replace --backup` on another fresh copy, then `restore` of the backups
# that run kept. Prints one line per timing, then per CLI the medians and `replace --backup`
# and `restore` as multiples of `replace`.
#   bash bench/one-folder.sh PAGES ROUNDS CLI...
# e.g. bash bench/one-folder.sh 20000 3 build/src/cli/quillbrook-cli
# The folder goes under $BENCH_DIR (default /dev/shm/qb-one-folder), removed at the end.
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"
pages=$1 rounds=$2
shift 2
dir=${BENCH_DIR:-/dev/shm/qb-one-folder}
rm -rf "$dir"
mkdir -p "$dir/pristine"
trap 'rm -rf "$dir" "$QB_BENCH_STATE"' EXIT

# PAGES pages of about 1.5 KB, page00001.html ..., each with the marker before its counter.
perl -e '
  my ($folder, $pages) = @ARGV;
  my $para = "<p>" . join(" ", map { "word$_" } 1 .. 40) . "</p>\n";
  for my $i (1 .. $pages) {
    my $name = sprintf("%s/page%05d.html", $folder, $i);
    open(my $fh, ">", $name) or die "$name: $!\n";
    print $fh "<html><head><title>Page $i</title></head>\n<body>\n", $para x 4,
      "<a href=\"Page", $i + 1, ".HTML\">next</a>\n<!--site counter-->\n<p>counter</p>\n",
      "</body>\n</html>\n";
    close($fh) or die "$name: $!\n";
  }
' "$dir/pristine" "$pages"
printf '<p>new tail</p>\n' >"$dir/tail.html"
echo "$pages pages in one folder of $dir ($(stat -f -c %T "$dir"))"

fresh() {
  rm -rf "$dir/site"
  cp -r "$dir/pristine" "$dir/site"
}
median() {
  tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

declare -A times
for round in $(seq 1 "$rounds"); do
  for cli in "$@"; do
    replace=("$cli" replace --quiet --marker '<!--site counter-->' --with "$dir/tail.html")
    fresh
    t=$(seconds "${replace[@]}" "$dir/site")
    echo "round $round: $cli replace: $t s"
    times["$cli replace"]+="$t "
    fresh
    t=$(seconds "${replace[@]}" --backup "$dir/site")
    echo "round $round: $cli replace --backup: $t s"
    times["$cli backup"]+="$t "
    t=$(seconds "$cli" restore --quiet "$dir/site")
    echo "round $round: $cli restore: $t s"
    times["$cli restore"]+="$t "
    cmp -s "$dir/pristine/page00001.html" "$dir/site/page00001.html" ||
      { echo "restore did not put page00001.html back" >&2; exit 1; }
    left=$(find "$dir/site" -name '*~' | wc -l)
    [ "$left" -eq 0 ] || { echo "restore left $left backups" >&2; exit 1; }
  done
done
for cli in "$@"; do
  r=$(median "${times["$cli replace"]}")
  b=$(median "${times["$cli backup"]}")
  s=$(median "${times["$cli restore"]}")
  echo "$cli: median replace $r s, replace --backup $b s ($(echo "scale=2; $b / $r" | bc)x)," \
    "restore $s s ($(echo "scale=2; $s / $r" | bc)x)"
done
