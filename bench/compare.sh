#!/usr/bin/env bash
# Whole-process comparison on a generated site: `quillbrook-cli replace` against `cp -r` of the
# same site and against the Perl in-place one-liners a user would write for a similar job.
#   bash bench/compare.sh BUILD_DIR WORK_DIR LABEL [PAGES] [RUNS] [WARMUP]
# The commands run in alternating rounds: one run of each per round, RUNS rounds after one
# round of warm-up (none when WARMUP is 0). WORK_DIR is where the site is generated (a folder
# in /dev/shm for the page cache, or on the disk); it is removed at the end. LABEL names the
# result files in BUILD_DIR/bench-results. On a disk, the fsync of the safe save is measured
# apart (--no-fsync, and cp with a sync of every copied file).
set -euo pipefail

build=$(cd "$1" && pwd)
work=$2
label=$3
pages=${4:-5000}
runs=${5:-5}
export WARMUP=${6:-1}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
results=$build/bench-results
mkdir -p "$results"

cli=$build/src/cli/quillbrook-cli
gen=$build/bench/qb-sitegen
floor=$build/bench/qb-floor
marker='<!--site counter-->'

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work" "$QB_BENCH_STATE"' EXIT
bytes=$("$gen" site "$work/pristine" "$pages" 40K)
printf '<!--new counter-->\r\n<A HREF="http://Counter.Example.NET/">Counter</A>\r\n' >"$work/new-tail.txt"
echo "== $label: $pages pages, $bytes bytes, in $work"

# The one-liners, exactly as a user would type them, kept in scripts so that hyperfine runs
# them unchanged. The first reads each file whole; the second goes line by line.
cat >"$work/perl-whole.sh" <<'PERL'
find site -type f -print0 | xargs -0 perl -0777 -i -pe 's/((?:href|img)[^>]*)/\L$1/g; s/(?:<!--site counter-->|<\/body>).*/<!--new counter-->\r\n<A HREF="http:\/\/Counter.Example.NET\/">Counter<\/A>\r\n<\/body>\r\n<\/html>\r\n/si'
PERL
cat >"$work/perl-lines.sh" <<'PERL'
find site -type f -print0 | xargs -0 perl -i -pe 's/((?:href|img)[^>]*)/\L$1/g; $_ = "" if $cut; if (!$cut && s/(?:<!--site counter-->|<\/body>).*//si) { $_ .= "<!--new counter-->\r\n<A HREF=\"http://Counter.Example.NET/\">Counter</A>\r\n</body>\r\n</html>\r\n"; $cut = 1 } $cut = 0 if eof'
PERL

cd "$work"
on_disk=false
[ "$(stat -f -c %T .)" = tmpfs ] || on_disk=true
# Every command starts from a fresh copy of the site; on a disk, with nothing left to write back.
prepare='rm -rf site copy && cp -r pristine site'
if $on_disk; then prepare+=' && sync'; fi
replace="$cli replace --marker '$marker' --with new-tail.txt -q site"
commands=(-n 'floor (bench/floor.c)' "$floor site"
  -n 'cp -r' 'cp -r site copy'
  -n 'quillbrook-cli replace' "$replace"
  -n 'quillbrook-cli replace --no-fsync' "$replace --no-fsync"
  -n 'quillbrook-cli replace --dry-run (no save)' "$replace --dry-run")
refs=('floor (bench/floor.c)' 'cp -r' 'quillbrook-cli replace')
if $on_disk; then
  commands+=(-n 'cp -r, then sync of every file' 'cp -r site copy && find copy -type f -exec sync {} +')
fi
commands+=(-n 'perl -0777 -i (whole file)' 'bash perl-whole.sh'
  -n 'perl -i (line by line)' 'bash perl-lines.sh')

REFS=("${refs[@]}")
alternate "$results" "compare-$label" "$runs" "$prepare" "${commands[@]}"

# Check that the run measured did its job: no page keeps the marker.
eval "$prepare"
eval "$replace"
if grep -rqs --include='*' -e "$marker" site; then
  echo "compare: the marker is still in a rewritten page" >&2
  exit 1
fi
