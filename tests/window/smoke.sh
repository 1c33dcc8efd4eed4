#!/usr/bin/env bash
# Starts the real program in a virtual X server, waits for its window and then for the count
# caption, saves a screenshot into the build folder and closes the window with "Exit".
# Usage: smoke.sh QUILLBROOK GRAB_SCREEN OUT_DIR
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIPPED: xvfb-run is not installed (scripts/install-deps.sh installs xvfb)"
    exit 77
  fi
  # xvfb-run -a can pick a display whose server then fails to start (another one took it
  # meanwhile, or its socket is stale); the inner part says so with 75, and it is tried again.
  for attempt in 1 2 3; do
    rc=0
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" --inside "$@" || rc=$?
    [ "$rc" = 75 ] || exit "$rc"
    echo "the virtual X server did not answer (attempt $attempt)"
  done
  echo "FAILED: no virtual X server could be started"
  exit 1
fi
shift
prog=$1 grab=$2 out=$3
for tool in xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed"; exit 1; }
done
for _ in $(seq 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || exit 75

export QT_QPA_PLATFORM=xcb
# Under the leak checker, the system libraries' own leaks are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan.supp"
"$prog" >"$out/quillbrook-smoke.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

fail() {
  echo "FAILED: $*"
  echo "--- the program's output:"
  cat "$out/quillbrook-smoke.log"
  exit 1
}

wid=""
# Generous waits: CI may run this under the sanitizers on a busy machine.
for _ in $(seq 600); do
  wid=$(xdotool search --onlyvisible --name '^Quillbrook$' 2>/dev/null | head -n 1 || true)
  [ -n "$wid" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    # The server picked went away between its answer above and the program's start: try
    # another one, as for a server that never answered.
    grep -q 'could not connect to display' "$out/quillbrook-smoke.log" && exit 75
    fail "the program ended before its window appeared"
  fi
  sleep 0.1
done
[ -n "$wid" ] || fail "no window titled \"Quillbrook\" within 60 seconds"
echo "window $wid: $(xdotool getwindowname "$wid")"

want='Quillbrook  - "0" файлов загружено'
name=""
for _ in $(seq 300); do
  name=$(xdotool getwindowname "$wid")
  [ "$name" = "$want" ] && break
  sleep 0.1
done
[ "$name" = "$want" ] || fail "the caption is \"$name\", not \"$want\""
echo "caption: $name"

eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 760 ] && [ "$HEIGHT" = 540 ] || fail "the client area is ${WIDTH}x$HEIGHT, not 760x540"
echo "geometry: ${WIDTH}x$HEIGHT at $X,$Y on a 1024x768 screen"

"$grab" "$out/quillbrook-window.png" "$wid" || fail "no screenshot"
echo "screenshot: $out/quillbrook-window.png"

# "Exit" is at 384,200 and 89 x 25.
xdotool mousemove --window "$wid" 428 212 click 1
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  fail "the program is still running a minute after \"Exit\""
fi
status=0
wait "$pid" || status=$?
trap - EXIT
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "closed by \"Exit\""
