#!/usr/bin/env bash
# Memory: the peak resident memory (/usr/bin/time -v) of `check` and `fix-links --dry-run` over a
# site whose one page is a 2 GB sparse file (a small HTML head, then zeros), and their exit
# status under `ulimit -v 3000000`; then `replace --jobs 8` and `--jobs 1` on a small site under
# `ulimit -v 60000`: their exit status, pages done and first problem.
#   bash bench/before/memory.sh CLI [DIR]
# e.g. bash bench/before/memory.sh /work/before-cli /dev/shm/qb-mem
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
cli=$(realpath "$1") dir=${2:-/dev/shm/qb-before-mem}
rm -rf "$dir" && mkdir -p "$dir/big"
trap 'rm -rf "$dir"' EXIT
export XDG_STATE_HOME=$dir/state
printf '<html><head><title>Big</title></head><body>\n<a href="Other.HTML">x</a>\n' \
  >"$dir/big/index.html"
truncate -s 2G "$dir/big/index.html"
: >"$dir/big/other.html"

# peak KIND ARGS...: the run's exit status, peak resident memory and its first problem.
peak() {
  local label=$1
  shift
  /usr/bin/time -v "$cli" "$@" >"$dir/out" 2>"$dir/err"
  local rc=$?
  local kib
  kib=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$dir/err")
  printf '%-28s exit %-3s peak %8s KiB  %s\n' "$label" "$rc" "$kib" \
    "$(grep -m1 '^quillbrook-cli: ' "$dir/err" | cut -c1-150)"
}
# limited LIMIT KIND ARGS...: the run's exit status under ulimit -v LIMIT (KiB).
limited() {
  local limit=$1 label=$2
  shift 2
  (
    ulimit -v "$limit"
    "$cli" "$@" >"$dir/out" 2>"$dir/err"
    echo $? >"$dir/rc"
  )
  printf '%-28s exit %-3s %s | %s\n' "$label" "$(cat "$dir/rc")" \
    "$(summary_of "$dir/err" | cut -c1-110)" "$(grep -m1 '^quillbrook-cli: ' "$dir/err" | cut -c1-150)"
}

echo "== a 2 GB sparse page"
peak "check" check "$dir/big"
peak "fix-links --dry-run" fix-links --dry-run "$dir/big"
limited 3000000 "check, ulimit -v 3000000" check "$dir/big"
limited 3000000 "fix-links --dry-run, -v 3000000" fix-links --dry-run "$dir/big"
rm -rf "$dir/big"

echo
echo "== replace under ulimit -v 60000 (200 folders of one page each)"
folders_site "$dir/pristine" 200
for jobs in 8 1; do
  rm -rf "$dir/site" "$dir/state"
  cp -a "$dir/pristine" "$dir/site"
  peak "replace --jobs $jobs (no limit)" replace --jobs "$jobs" --marker '<!--counter-->' "$dir/site"
  rm -rf "$dir/site" "$dir/state"
  cp -a "$dir/pristine" "$dir/site"
  limited 60000 "replace --jobs $jobs, -v 60000" replace --jobs "$jobs" --marker '<!--counter-->' "$dir/site"
done
