#!/bin/bash
# Kills a writing command with SIGKILL at a random moment, undoes it, and counts what is left:
# hidden temporary files in the site, and rounds whose tree differs from the original.
# usage: bench/killed-runs.sh CLI [ROUNDS] [PAGES] [COMMANDS...]
set -u
CLI=${1:?quillbrook-cli to run}
ROUNDS=${2:-100}
PAGES=${3:-300}
shift $(( $# < 3 ? $# : 3 ))
COMMANDS=${*:-replace fix-links lowercase migrate}
T=$(mktemp -d /tmp/killed-runs.XXXXXX)
trap 'rm -rf "$T"' EXIT
make_site() {
  rm -rf "$T/site" "$T/store"
  for ((i = 0; i < PAGES; i++)); do
    d="$T/site/Sec$((i % 6))"
    mkdir -p "$d"
    printf '<html><body><a href="../sec%d/page%d.htm">next</a>\n<!--m-->old</body></html>\n' \
      $(((i + 1) % 6)) $(((i + 1) % PAGES)) > "$d/Page$i.HTM"
  done
  printf 'NEW\n' > "$T/with"
}
args_of() {
  case $1 in
    replace) echo "replace --marker <!--m--> --with $T/with --backup" ;;
    migrate) echo "migrate --marker <!--m--> --with $T/with" ;;
    *) echo "$1" ;;
  esac
}
make_site
(cd "$T/site" && find . \( -type d -printf '%p d %m\n' \) -o -printf '%p %y %s %m\n' | LC_ALL=C sort) > "$T/before"
for cmd in $COMMANDS; do
  left_rounds=0; temps=0; differ=0; killed=0
  for ((r = 0; r < ROUNDS; r++)); do
    make_site
    # shellcheck disable=SC2046
    "$CLI" $(args_of "$cmd") --journal "$T/store" "$T/site" >/dev/null 2>&1 &
    pid=$!
    sleep "0.0$((RANDOM % 60 + 5))"
    kill -KILL $pid 2>/dev/null && killed=$((killed + 1))
    wait $pid 2>/dev/null
    "$CLI" undo --journal "$T/store" "$T/site" >/dev/null 2>&1
    n=$(find "$T/site" -name '.*' | wc -l)
    temps=$((temps + n))
    [ "$n" -gt 0 ] && left_rounds=$((left_rounds + 1))
    (cd "$T/site" && find . \( -type d -printf '%p d %m\n' \) -o -printf '%p %y %s %m\n' | LC_ALL=C sort) > "$T/after"
    cmp -s "$T/before" "$T/after" || differ=$((differ + 1))
  done
  echo "$cmd: $ROUNDS rounds, $killed killed; leftovers in $left_rounds rounds ($temps files); tree differs in $differ"
done
