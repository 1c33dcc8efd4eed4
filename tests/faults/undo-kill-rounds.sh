#!/bin/bash
# Rounds of an undo killed (SIGKILL) at a random moment, then run again: how many rounds end
# with the tree exactly as it was before the run. Each round runs `replace --backup` then
# `lowercase` over a fresh site of mixed-case names, undoes the lowercase run (killed), undoes
# it again, then undoes the replace run.
#
#   tests/faults/undo-kill-rounds.sh CLI [ROUNDS] [STORE_PARENT]
#
# STORE_PARENT (default: the round's own folder) may lie on another file system, so that the
# journal keeps copies of the old pages rather than links. The kill comes within KILL_WITHIN_MS
# milliseconds (default 35, about as long as the undo takes here) of the undo's start.
set -u
cli=$1
rounds=${2:-100}
store_parent=${3:-}
work=$(mktemp -d /tmp/undo-kill-rounds.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Each entry's path, type, mode and owner, and each file's bytes' hash; the temporary files a killed run
# leaves are left out (the next run over the folder names them).
listing() {
  (cd "$1" && find . -mindepth 1 ! -name '.*.quillbrook-*' -printf '%p %y %m %u\n' | sort &&
    find . -type f ! -name '.*.quillbrook-*' -print0 | sort -z | xargs -0 -r md5sum)
}

make_site() {
  local site=$1
  for s in 0 1 2 3; do
    mkdir -p "$site/Sec$s"
    for i in $(seq "$s" 4 199); do
      printf '<html><body>\r\n<a href="../SEC%d/page%d.HTM">next</a>\r\n<!--counter-->old\r\n</body></html>\r\n' \
        $(((s + 1) % 4)) $(((i + 1) % 200)) >"$site/Sec$s/Page$i.HTM"
    done
  done
}

exact=0
for round in $(seq 1 "$rounds"); do
  dir=$work/$round
  mkdir -p "$dir"
  store=${store_parent:-$dir}/store-$round-$$
  make_site "$dir/site"
  listing "$dir/site" >"$dir/before"
  "$cli" replace --quiet --backup --marker '<!--counter-->' --journal "$store" "$dir/site" || true
  "$cli" lowercase --quiet --journal "$store" "$dir/site" || true
  "$cli" undo --quiet --journal "$store" "$dir/site" 2>/dev/null &
  pid=$!
  sleep "$(printf '0.%03d' $((RANDOM % ${KILL_WITHIN_MS:-35})))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  "$cli" undo --quiet --journal "$store" "$dir/site" 2>>"$work/errors"
  "$cli" undo --quiet --journal "$store" "$dir/site" 2>>"$work/errors"
  listing "$dir/site" >"$dir/after"
  if cmp -s "$dir/before" "$dir/after"; then
    exact=$((exact + 1))
  fi
  rm -rf "$dir" "$store"
done
echo "$exact of $rounds rounds end in the exact tree"
grep -c 'left as it is' "$work/errors" | sed 's/^/undo runs that left changes as they are: /'
