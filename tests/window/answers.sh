#!/usr/bin/env bash
# The window program answers --help and --version, and refuses an unknown option, without a
# display: with none set and Qt told to use X, opening a window would fail.
# Usage: answers.sh QUILLBROOK VERSION
set -uo pipefail
prog=$1 version=$2
# Under the leak checker, the system libraries' own leaks are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan.supp"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0

# run NAME EXPECTED_STATUS ARGS...: runs the program with no display, keeping what it printed.
run() {
  local name=$1 want=$2
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$prog" "$@" \
    >"$out/$name.out" 2>"$out/$name.err"
  local status=$?
  if [ "$status" != "$want" ]; then
    echo "FAILED: quillbrook $* ended with $status, not $want; it printed:"
    cat "$out/$name.out" "$out/$name.err"
    failed=1
  fi
}

expect() {  # expect WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s is\n%s\nnot\n%s\n' "$1" "$2" "$3"
    failed=1
  fi
}

run version 0 --version
expect "the version" "$(cat "$out/version.out")" "quillbrook $version"
expect "standard error of --version" "$(cat "$out/version.err")" ""

run help 0 --help
expect "the first line of the help" "$(head -n 1 "$out/help.out")" \
  "Usage: quillbrook [options] [FILE...]"
grep -q -- '-v, --version' "$out/help.out" || { echo "FAILED: the help has no --version"; failed=1; }
expect "standard error of --help" "$(cat "$out/help.err")" ""

# Qt's own options are taken out before ours are read; the offscreen platform needs no display.
run wrong 2 -platform offscreen --frobnicate
# (Qt may warn first, about its run-time folder for one.)
expect "the complaint" "$(tail -n 2 "$out/wrong.err")" \
  "quillbrook: Unknown option 'frobnicate'.
Try 'quillbrook --help'."

[ "$failed" = 0 ] && echo "--help, --version and a wrong option answered without a display"
exit "$failed"
