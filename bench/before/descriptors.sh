#!/usr/bin/env bash
# Open files: on a site of N folders of one page each, each of `replace`, `fix-links`,
# `lowercase` and `migrate` (journaled) on a fresh copy, then `undo`, at the default open-file
# limit and at `ulimit -n 256`. One line per run: what it did, the problems it named, what undo
# put back and whether the tree is then the original.
#   bash bench/before/descriptors.sh CLI [DIR] [SIZES]
# e.g. bash bench/before/descriptors.sh /work/before-cli /dev/shm/qb-fd "5000 20000"
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
cli=$(realpath "$1") dir=${2:-/dev/shm/qb-before-fd} sizes=${3:-5000 20000}
M='<!--counter-->'
rm -rf "$dir" && mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
export XDG_STATE_HOME=$dir/state
printf '%-6s %-7s %-10s %-5s %-4s %-6s %-5s %-6s  %s | %s\n' folders limit command exit errs \
  undo:rc errs exact "run's summary" "undo's summary"
for n in $sizes; do
  folders_site "$dir/pristine-$n" "$n"
  want=$(tree_sum "$dir/pristine-$n")
  for limit in default 256; do
    for cmd in replace fix-links lowercase migrate; do
      rm -rf "$dir/site" "$dir/state"
      cp -a "$dir/pristine-$n" "$dir/site"
      case $cmd in
        replace | migrate) args=(--marker "$M") ;;
        *) args=() ;;
      esac
      (
        [ "$limit" = default ] || ulimit -n "$limit"
        "$cli" "$cmd" "${args[@]}" "$dir/site" >"$dir/run.out" 2>"$dir/run.err"
        echo $? >"$dir/run.rc"
        "$cli" undo "$dir/site" >"$dir/undo.out" 2>"$dir/undo.err"
        echo $? >"$dir/undo.rc"
      )
      got=$(tree_sum "$dir/site")
      printf '%-6s %-7s %-10s %-5s %-4s %-6s %-5s %-6s  %s | %s\n' "$n" "$limit" "$cmd" \
        "$(cat "$dir/run.rc")" "$(errors_in "$dir/run.err")" "$(cat "$dir/undo.rc")" \
        "$(errors_in "$dir/undo.err")" "$([ "$got" = "$want" ] && echo yes || echo NO)" \
        "$(summary_of "$dir/run.err")" "$(summary_of "$dir/undo.err")"
      if [ -n "${VERBOSE:-}" ]; then
        grep '^quillbrook-cli: ' "$dir/run.err" "$dir/undo.err" | sed 's/[0-9]\{5\}/#/g' |
          sort | uniq -c | sort -rn | head -5
      fi
    done
  done
  rm -rf "$dir/pristine-$n"
done
