#!/usr/bin/env bash
# The benchmark suite (`make bench`): bash bench/run.sh BUILD_DIR
#
# Sections, all by default; BENCH_ONLY="micro compare memory rename scaling" picks some.
#   micro    the in-memory page rewrite beside memcpy (Google Benchmark), the conflict check
#   compare  quillbrook-cli replace against the floor (bench/floor.c: the I/O alone), cp -r and
#            Perl one-liners, 5,000 pages of 40 KB,
#            in /dev/shm and on the disk (BENCH_DISK_DIR, default /tmp)
#   memory   peak resident memory for 0, 500 and 5,000 pages and for one 100 MB page
#   rename   quillbrook-cli lowercase against a C loop of rename(), 50,000 files
#   scaling  time against the number of pages and the page size, 10 MB to 1 GB of site
# Results go to BUILD_DIR/bench-results (Markdown tables, hyperfine and benchmark JSON).
# Generated sites are removed as soon as a section is done.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
results=$build/bench-results
mkdir -p "$results"

cli=$build/src/cli/quillbrook-cli
gen=$build/bench/qb-sitegen
micro=$build/bench/qb-micro-bench
loop=$build/bench/qb-rename-loop
for tool in "$cli" "$gen" "$micro" "$loop" "$build/bench/qb-floor"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done
for tool in hyperfine perl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make deps)" >&2; exit 1; }
done

shm=/dev/shm/qb-bench.$$
disk=${BENCH_DISK_DIR:-/tmp}/qb-bench.$$
trap 'rm -rf "$shm" "$disk" "$QB_BENCH_STATE"' EXIT
sections=${BENCH_ONLY:-micro compare memory rename scaling}
marker='<!--site counter-->'

want() { [[ " $sections " == *" $1 "* ]]; }
heading() { printf '\n## %s\n\n' "$1" | tee -a "$results/summary.md"; }
: >"$results/summary.md"
{
  echo "# Benchmark results, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), load average $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee -a "$results/summary.md"

if want micro; then
  heading "In-memory page rewrite (one core)"
  "$micro" --benchmark_min_time=0.5 --benchmark_out="$results/micro.json" \
    --benchmark_out_format=json >"$results/micro.txt" 2>&1
  perl "$here/micro_summary.pl" "$results/micro.json" | tee -a "$results/summary.md"
  echo | tee -a "$results/summary.md"
  grep -E '^BM_FindConflicts' "$results/micro.txt" | sed 's/^/    /' | tee -a "$results/summary.md"
fi

if want compare; then
  heading "Whole process, 5,000 pages of 40 KB, in /dev/shm"
  bash "$here/compare.sh" "$build" "$shm/compare" shm 5000 3 | tail -n +2 | tee -a "$results/summary.md"
  heading "Whole process, 5,000 pages of 40 KB, on the disk ($(dirname "$disk"))"
  # One round, no warm-up: with the safe save's fsync a round takes minutes on this disk.
  bash "$here/compare.sh" "$build" "$disk/compare" disk 5000 1 0 | tail -n +2 |
    tee -a "$results/summary.md"
fi

if want memory; then
  heading "Peak memory (/usr/bin/time, maximum resident set)"
  mkdir -p "$shm/memory/empty"
  "$gen" site "$shm/memory/pristine" 5000 40K >/dev/null
  # Section00 holds the first 500 pages.
  printf '<!--new counter-->\r\n' >"$shm/memory/new-tail.txt"
  replace=("$cli" replace --marker "$marker" --with "$shm/memory/new-tail.txt" -q)
  # measure PATH: the median of three runs, each on a fresh copy of the site, run from the
  # folder that holds it (as a user would: quillbrook-cli replace ... site).
  measure() {
    local runs=()
    for _ in 1 2 3; do
      rm -rf "$shm/memory/site" && cp -r "$shm/memory/pristine" "$shm/memory/site"
      runs+=("$(cd "$shm/memory" && peak_kib "${replace[@]}" "$1")")
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
  }
  base=$(measure empty)
  p500=$(measure site/Section00)
  p5000=$(measure site)
  p5000_abs=$(measure "$shm/memory/site")
  rm -rf "$shm/memory/site" "$shm/memory/pristine"
  {
    echo "| Run | Peak RSS [KiB] | Above 0 pages [KiB] |"
    echo "|---|---|---|"
    echo "| replace, 0 pages (baseline) | $base | 0 |"
    echo "| replace, 500 pages of 40 KB | $p500 | $((p500 - base)) |"
    echo "| replace, 5,000 pages of 40 KB | $p5000 | $((p5000 - base)) |"
    echo "| replace, 5,000 pages, given as the absolute path $shm/memory/site | $p5000_abs | $((p5000_abs - base)) |"
    awk -v a="$p5000" -v b="$p500" 'BEGIN { printf "\n5,000 pages peak at %.3f× the peak of 500 pages (target ≤ 1.10×).\n\n", a / b }'
    echo "| One page of 100 MiB | Page bytes | Peak RSS [KiB] | Above baseline ÷ page size |"
    echo "|---|---|---|---|"
  } | tee -a "$results/summary.md"
  for ends in crlf mixed; do
    size=$("$gen" page "$shm/memory/big.htm" 100M 1 "$ends")
    runs=()
    for _ in 1 2 3; do
      "$gen" page "$shm/memory/big.htm" 100M 1 "$ends" >/dev/null
      runs+=("$(peak_kib "${replace[@]}" "$shm/memory/big.htm")")
    done
    kib=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
    awk -v e="$ends" -v s="$size" -v k="$kib" -v b="$base" \
      'BEGIN { printf "| line ends %s | %d | %d | %.2f× |\n", e, s, k, (k - b) * 1024 / s }' |
      tee -a "$results/summary.md"
  done
  rm -rf "$shm/memory"
fi

if want rename; then
  for where in shm disk; do
    if [ "$where" = shm ]; then dir=$shm/rename; rounds=3; else dir=$disk/rename; rounds=2; fi
    heading "Renaming 50,000 mixed-case files ($([ "$where" = shm ] && echo /dev/shm || dirname "$disk"))"
    mkdir -p "$dir"
    (
      cd "$dir"
      prepare="rm -rf names && $gen names names 50000 list.txt"
      [ "$where" = shm ] || prepare+=' && sync'
      REFS=('rename() loop in C')
      alternate "$results" "rename-$where" "$rounds" "$prepare" \
        -n 'rename() loop in C' "$loop list.txt" \
        -n 'quillbrook-cli lowercase --list' "$cli lowercase -q --list list.txt" \
        -n 'quillbrook-cli lowercase FOLDER' "$cli lowercase -q names"
    ) | tee -a "$results/summary.md"
    rm -rf "$dir"
  done
  heading "Renaming: time per file against the number of files (/dev/shm)"
  mkdir -p "$shm/rename"
  (
    cd "$shm/rename"
    echo "| Files | quillbrook-cli lowercase FOLDER, median [s] | µs per file |"
    echo "|---|---|---|"
    for n in 5000 20000 80000; do
      hyperfine --style none --runs 3 --prepare "rm -rf names && $gen names names $n list.txt" \
        --export-json "$results/rename-scale-$n.json" "$cli lowercase -q names" >/dev/null 2>&1
      perl -MJSON::PP -e '
        my $d = decode_json(do { local $/; <STDIN> })->{results}[0];
        my @t = sort { $a <=> $b } @{ $d->{times} };
        printf "| %d | %.3f | %.2f |\n", $ARGV[0], $t[1], $t[1] / $ARGV[0] * 1e6;
      ' "$n" <"$results/rename-scale-$n.json"
    done
  ) | tee -a "$results/summary.md"
  rm -rf "$shm/rename"
fi

if want scaling; then
  heading "Scaling in /dev/shm: quillbrook-cli replace --no-fsync"
  free_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
  {
    echo "| Site | Pages | Page size | Bytes | Median [s] | ms per MB |"
    echo "|---|---|---|---|---|---|"
  } | tee -a "$results/summary.md"
  # By the number of pages of 40 KB, then by the size of ten pages.
  for shape in "250 40K" "2500 40K" "25000 40K" "10 1M" "10 10M" "10 100M"; do
    read -r pages size <<<"$shape"
    if [ "$pages" = 25000 ] || [ "$size" = 100M ]; then
      if [ "$free_kib" -lt $((6 * 1024 * 1024)) ]; then
        echo "| 1 GB | $pages | $size | skipped: less than 6 GiB of memory free | | |" |
          tee -a "$results/summary.md"
        continue
      fi
    fi
    dir=$shm/scaling
    mkdir -p "$dir"
    bytes=$("$gen" site "$dir/pristine" "$pages" "$size")
    printf '<!--new counter-->\r\n' >"$dir/new-tail.txt"
    (
      cd "$dir"
      hyperfine --style none --runs 3 --prepare 'rm -rf site && cp -r pristine site' \
        --export-json "$results/scaling-$pages-$size.json" \
        "$cli replace --no-fsync --marker '$marker' --with new-tail.txt -q site" >/dev/null 2>&1
    )
    perl -MJSON::PP -e '
      my $d = decode_json(do { local $/; <STDIN> })->{results}[0];
      my @t = sort { $a <=> $b } @{ $d->{times} };
      my ($pages, $size, $bytes) = @ARGV;
      my $site = $bytes < 50e6 ? "10 MB" : $bytes < 500e6 ? "100 MB" : "1 GB";
      printf "| %s | %d | %s | %d | %.3f | %.2f |\n", $site, $pages, $size, $bytes, $t[1],
        $t[1] * 1000 / ($bytes / 1e6);
    ' "$pages" "$size" "$bytes" <"$results/scaling-$pages-$size.json" | tee -a "$results/summary.md"
    rm -rf "$dir"
  done
fi

echo
echo "bench: results in $results (summary.md)"
