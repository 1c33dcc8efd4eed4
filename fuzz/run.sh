#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 and runs each in turn, one process at a time.
#
#   bash fuzz/run.sh [SECONDS]   seconds per target (default 600; FUZZ_SECONDS also sets it)
#
# FUZZ_BUILD names the build folder (default build-fuzz), FUZZ_TARGETS the targets to run.
# Each target starts from its seed corpus in fuzz/corpus/<target>/ (which is only read) and
# keeps what it finds in <build>/corpus/<target>/. A failing input is saved in
# <build>/artifacts/<target>/ and the script exits 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-600}}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
targets=(${FUZZ_TARGETS:-lines rewrite scan_diff journal})
jobs="${JOBS:-2}"

if ! command -v clang++-14 >/dev/null; then
  echo "fuzz/run.sh: clang++-14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

status=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts" "$build/logs"
  log="$build/logs/$t.log"
  # The line list target checks every edit against a model that rereads the whole text, so it
  # gets shorter inputs to keep its pace.
  max_len=8192
  [ "$t" = lines ] && max_len=2048
  # A journal's line gets the words of its records, not those of a page.
  dict="$root/fuzz/html.dict"
  [ "$t" = journal ] && dict="$root/fuzz/journal.dict"
  echo "== fuzz_$t for ${seconds}s (log: $log)"
  if "$build/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -max_len=$max_len -dict="$dict" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | tr '\n' ' '
    echo "corpus: $(ls "$work" | wc -l) inputs"
  else
    status=1
    echo "fuzz_$t FAILED; the end of its log:" >&2
    tail -n 40 "$log" >&2
    ls -l "$artifacts" >&2
  fi
done
exit $status
