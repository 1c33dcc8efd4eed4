#!/usr/bin/env bash
# An undo cut short: ROUNDS times, on a fresh copy of a site of FOLDERS folders of one page each,
# a journaled run (replace, then lowercase on its own copy), then `undo` killed (SIGKILL) after a
# random part of the time a whole undo takes, then `undo` once more; counts the rounds that end
# in the original tree. Then the page deleted between runs: replace, lowercase, one page removed,
# and undo run three times over.
#   bash bench/before/killed-undo.sh CLI [ROUNDS] [DIR] [FOLDERS] [SEED]
# e.g. bash bench/before/killed-undo.sh /work/before-cli 20 /dev/shm/qb-ku 2000 1
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
cli=$(realpath "$1") rounds=${2:-20} dir=${3:-/dev/shm/qb-before-ku} folders=${4:-2000}
RANDOM=${5:-1}
M='<!--counter-->'
rm -rf "$dir" && mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
export XDG_STATE_HOME=$dir/state
folders_site "$dir/pristine" "$folders"
want=$(tree_sum "$dir/pristine")

fresh() {
  rm -rf "$dir/site" "$dir/state"
  cp -a "$dir/pristine" "$dir/site"
}
run() {
  case $1 in
    replace) "$cli" replace -q --marker "$M" "$dir/site" ;;
    lowercase) "$cli" lowercase -q "$dir/site" ;;
  esac
}

echo "== undo killed, then undo again ($folders folders, $rounds rounds per command)"
for cmd in replace lowercase; do
  fresh
  run $cmd
  start=$(date +%s%N)
  "$cli" undo -q "$dir/site"
  whole=$((($(date +%s%N) - start) / 1000))
  exact=0 killed=0 second_failed=0 nothing_left=0 leftovers=0
  for ((r = 1; r <= rounds; r++)); do
    fresh
    run $cmd
    delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % (whole + 1)))
    "$cli" undo -q "$dir/site" 2>/dev/null &
    pid=$!
    sleep "$(printf '0.%06d' "$delay")"
    kill -KILL $pid 2>/dev/null
    { wait $pid; } 2>/dev/null
    rc=$?
    if [ $rc -eq 137 ]; then
      killed=$((killed + 1))
      if ! "$cli" undo -q "$dir/site" >"$dir/again.out" 2>&1; then
        # a killed undo that had finished leaves no run to undo: not a failure
        if grep -q 'is left to undo' "$dir/again.out"; then
          nothing_left=$((nothing_left + 1))
        else
          second_failed=$((second_failed + 1))
          [ -z "${VERBOSE:-}" ] || echo "round $r ($cmd): second undo: $(grep -m1 . "$dir/again.out")"
        fi
      fi
    else
      : >"$dir/again.out"
    fi
    got=$(tree_sum "$dir/site")
    [ -z "$(find "$dir/site" -mindepth 1 -name '.*' -print -quit)" ] || leftovers=$((leftovers + 1))
    if [ "$got" = "$want" ]; then
      exact=$((exact + 1))
    elif [ -n "${VERBOSE:-}" ]; then
      echo "round $r ($cmd, killed after ${delay} us, first undo's exit $rc): not the original tree"
      sed 's/[0-9]\{5\}/#/g' "$dir/again.out" | sort | uniq -c | sort -rn | head -4
      diff -rq "$dir/pristine" "$dir/site" 2>&1 | head -3 | sed 's/^/    /'
      (cd "$dir/site" && find . -mindepth 1 -name '.*' | head -3 | sed 's/^/    left: /')
    fi
  done
  echo "$cmd: a whole undo takes ${whole} us; $rounds rounds: $killed undos killed, $exact end in the original tree, $leftovers leave hidden files, $second_failed second undos failed ($nothing_left found the run already undone)"
done

echo
echo "== one page deleted after replace then lowercase"
fresh
"$cli" replace -q --marker "$M" "$dir/site"
"$cli" lowercase -q "$dir/site"
rm "$dir/site/dir00001/page.html"
for i in 1 2 3; do
  "$cli" undo "$dir/site" >"$dir/undo.out" 2>"$dir/undo.err"
  rc=$?
  echo "undo $i: exit $rc: $(grep -c . "$dir/undo.out") lines out; $(summary_of "$dir/undo.err")"
  grep '^quillbrook-cli: ' "$dir/undo.err" | head -3 | sed 's/^/    /'
done
echo "runs left: $("$cli" undo --list "$dir/site" 2>&1 | grep -c '^[0-9]')"
"$cli" undo --list "$dir/site" 2>&1 | sed 's/^/    /' | head -8
changed=$(diff -r "$dir/pristine" "$dir/site" 2>&1 | grep -c . || true)
echo "tree then: $changed lines of diff -r from the original (one page gone is 1 line)"
