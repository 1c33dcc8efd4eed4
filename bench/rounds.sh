#!/usr/bin/env bash
# Alternating rounds on one generated site: every command once per round, each on a fresh copy
# of WORK/pristine, timed with /usr/bin/time (name, wall, user, sys per line, then the round's
# load average) into TIMES.
#   BASE=old/quillbrook-cli NEW=new/quillbrook-cli WORK=/dev/shm/qb-speed [ROUNDS=3] \
#     [ORDER="cp base new perl sed python"] [TIMES=times.txt] bash bench/rounds.sh
# ORDER may also name j1 and j2 (NEW with --jobs 1 and 2), j1ns and j2ns (the same with
# --no-sync), b1ns and b2ns (BASE likewise), bak (NEW with --backup), sd, rpl and floor (FLOOR, default qb-floor beside NEW's
# build: the I/O alone, bench/floor.c). bench/rounds.pl TIMES summarizes the rounds as multiples
# of floor and cp.
# WORK must hold `pristine` (qb-sitegen site WORK/pristine PAGES 40K) and new-tail.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
NEW=${NEW:-}
FLOOR=${FLOOR:-$(dirname "$(dirname "$(dirname "$NEW")")")/bench/qb-floor}
times=$(realpath -m "${TIMES:-times.txt}")
cd "$WORK"
M='<!--site counter-->'
# NEW keeps no journal unless told (NEW_JOURNAL=""): these rounds measure the rewrite's own
# speed; bench/undo.sh measures what the journal costs. BASE may predate the journal.
J=${NEW_JOURNAL---no-journal}
export XDG_STATE_HOME=${XDG_STATE_HOME:-$WORK/state}
declare -A CMD=(
  [cp]="cp -r site copy"
  [base]="$BASE replace --marker '$M' --with new-tail.txt -q site"
  [new]="$NEW replace $J --marker '$M' --with new-tail.txt -q site"
  [j1]="$NEW replace $J --jobs 1 --marker '$M' --with new-tail.txt -q site"
  [j2]="$NEW replace $J --jobs 2 --marker '$M' --with new-tail.txt -q site"
  [j1ns]="$NEW replace $J --no-sync --jobs 1 --marker '$M' --with new-tail.txt -q site"
  [j2ns]="$NEW replace $J --no-sync --jobs 2 --marker '$M' --with new-tail.txt -q site"
  [b1ns]="$BASE replace --no-sync --jobs 1 --marker '$M' --with new-tail.txt -q site"
  [b2ns]="$BASE replace --no-sync --jobs 2 --marker '$M' --with new-tail.txt -q site"
  [bak]="$NEW replace $J --backup --marker '$M' --with new-tail.txt -q site"
  [floor]="$FLOOR site"
  [sd]="bash $here/peer-sd.sh"
  [rpl]="bash $here/peer-rpl.sh"
  [perl]="bash $here/peer-perl.sh"
  [sed]="bash $here/peer-sed.sh"
  [python]="python3 $here/py-replace.py site"
)
for r in $(seq 1 "${ROUNDS:-3}"); do
  for c in ${ORDER:-cp base new perl sed python}; do
    rm -rf site copy
    cp -r pristine site
    /usr/bin/time -f "$c %e %U %S" bash -c "${CMD[$c]}" 2>>"$times"
  done
  echo "round $r $(cut -d' ' -f1-3 /proc/loadavg)" >>"$times"
done
