#!/usr/bin/env bash
# fix-links against replace, in memory, in alternating rounds: a site of PAGES pages of 40 KB
# made by qb-sitegen with each page's name in capitals (as bench/undo.sh makes it), a fresh
# copy for every run (copied before the clock starts), each run timed by /usr/bin/time. Each
# round runs `replace` (no sync, no journal), then `fix-links` (no fsync, no journal) with each
# CLI given, in that order. Prints every run, then the wall, user and system medians of each
# and the wall median as a multiple of replace's.
#   bash bench/fix-read.sh SITEGEN DIR ROUNDS CLI [OTHER_CLI ...]
# e.g. bash bench/fix-read.sh build/bench/qb-sitegen /dev/shm/qb-fix 9 /tmp/old-cli build/src/cli/quillbrook-cli
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"
sitegen=$1 dir=$2 rounds=$3
shift 3
clis=("$@")
pages=${PAGES:-2000}
M='<!--site counter-->'
scratch_folder "$dir"
capitalised_site "$sitegen" "$dir/pristine" "$pages"
printf 'tail\n' >"$dir/tail.txt"
echo "file system of $dir: $(stat -f -c %T "$dir"), $pages pages, $(du -sb "$dir/pristine" | cut -f1) bytes, $rounds rounds"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$dir/times.txt
: >"$out"
timed() {
  local name=$1
  shift
  rm -rf "$dir/site" "$dir/state"
  cp -r "$dir/pristine" "$dir/site"
  /usr/bin/time -f "$name %e %U %S" -a -o "$out" "$@" >/dev/null
}
for round in $(seq 1 "$rounds"); do
  timed replace "${clis[0]}" replace -q --no-sync --no-journal --marker "$M" --with "$dir/tail.txt" "$dir/site"
  for i in "${!clis[@]}"; do
    timed "fix-links#$i" "${clis[$i]}" fix-links -q --no-fsync --no-journal "$dir/site"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$out"
for i in "${!clis[@]}"; do echo "fix-links#$i = ${clis[$i]}"; done
perl -e '
  my (%t, @order);
  while (<STDIN>) {
    my ($name, @f) = split;
    push @order, $name unless $t{$name};
    push @{ $t{$name}[$_] }, $f[$_] for 0 .. 2;
  }
  sub median { my @v = sort { $a <=> $b } @_; return $v[int($#v / 2)] if @v % 2; return ($v[@v / 2 - 1] + $v[@v / 2]) / 2; }
  my $base = median(@{ $t{replace}[0] });
  printf "%-12s %8s %8s %8s %10s\n", "run", "wall", "user", "system", "x replace";
  for my $n (@order) {
    my @m = map { median(@{ $t{$n}[$_] }) } 0 .. 2;
    printf "%-12s %8.3f %8.3f %8.3f %10.2f\n", $n, @m, $m[0] / $base;
  }' <"$out"
