#!/usr/bin/env bash
# Installs the Debian packages that Quillbrook needs to build, test and run.
# Only what is missing is installed; a machine that has everything is left alone.
set -euo pipefail

packages=(
  build-essential cmake make ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libgumbo-dev nlohmann-json3-dev libacl1-dev libutf8proc-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  xvfb xauth x11-utils xdotool
  clang-14 libclang-rt-14-dev
  clang-format
  hyperfine time sd rpl
  e2fsprogs util-linux
  patch strace
  python3 wget linkchecker
  dosfstools fusefat
  qt6-svg-dev
  help2man man-db dpkg-dev desktop-file-utils appstream lintian
)

if [ "${QUILLBROOK_GUI:-ON}" = "OFF" ]; then
  packages=("${packages[@]/qt6-base-dev/}")
  packages=("${packages[@]/qt6-svg-dev/}")
fi

missing=()
for p in "${packages[@]}"; do
  [ -n "$p" ] || continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
