#!/usr/bin/env bash
# The build configures with the Ninja generator too, and its graph of build steps holds no
# dependency cycle: a fresh configure with -G Ninja, then a dry run of the whole build (ninja -n
# reads every step and its inputs, and stops on a cycle, without compiling anything).
#
# Usage: ninja_test.sh CMAKE SOURCE_DIR GUI
# Exits 77 (skipped) when ninja is not installed.
set -uo pipefail
cmake=$1 source=$2 gui=$3

ninja=$(command -v ninja || command -v ninja-build)
if [ -z "$ninja" ]; then
  echo "SKIPPED: ninja is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! "$cmake" -G Ninja -S "$source" -B "$tmp" -DCMAKE_MAKE_PROGRAM="$ninja" \
    -DQUILLBROOK_GUI="$gui" >"$tmp/configure.log" 2>&1; then
  cat "$tmp/configure.log"
  echo "FAILED: cmake -G Ninja does not configure"
  exit 1
fi
if ! "$ninja" -C "$tmp" -n >"$tmp/dry-run.log" 2>&1; then
  tail -n 20 "$tmp/dry-run.log"
  echo "FAILED: the Ninja build's steps do not resolve"
  exit 1
fi
echo "OK: cmake -G Ninja configures and its build resolves"
