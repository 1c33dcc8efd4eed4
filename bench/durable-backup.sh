#!/usr/bin/env bash
# The durable replace against replace --backup, with one and two jobs, and cp -r followed by a
# sync of every copied file, in alternating rounds on a disk folder (ext4: a loop-mounted image
# when /dev/shm is all there is, as durable.sh says). Each command runs on a fresh copy of
# DIR/pristine, synced before the clock starts. Prints the rounds as multiples of replace.
#   bash bench/durable-backup.sh SITEGEN CLI DIR [ROUNDS] [PAGES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sitegen=$1 cli=$(realpath "$2") dir=$3 rounds=${4:-3} pages=${5:-2000}
rm -rf "$dir"
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
export XDG_STATE_HOME=$dir/state  # the runs' journals, removed with the rest
"$sitegen" site "$dir/pristine" "$pages" 40K >/dev/null
echo "file system of $dir: $(stat -f -c %T "$dir") ($(df -T "$dir" | awk 'NR == 2 { print $2 }'))"
cd "$dir"
M='<!--site counter-->'
times=$dir/times.txt
: >"$times"
declare -A ARGS=([j2]="--jobs 2" [j2bak]="--jobs 2 --backup" [j1]="--jobs 1" [j1bak]="--jobs 1 --backup")
for r in $(seq 1 "$rounds"); do
  for c in j2 j2bak j1 j1bak; do
    rm -rf site
    cp -r pristine site
    sync
    /usr/bin/time -f "$c %e %U %S" "$cli" replace ${ARGS[$c]} --marker "$M" -q site 2>>"$times" >/dev/null
  done
  rm -rf copy
  sync
  /usr/bin/time -f "cpsync %e %U %S" bash -c 'cp -r pristine copy && find copy -type f -exec sync {} +' 2>>"$times"
  echo "round $r $(cut -d' ' -f1-3 /proc/loadavg)" >>"$times"
done
perl "$here/rounds.pl" "$times" j2 j1
