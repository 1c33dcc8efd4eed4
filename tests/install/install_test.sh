#!/usr/bin/env bash
# Installs the build into a DESTDIR and makes its Debian package, and checks what they hold: the
# tree; that the installed programs run; the desktop entry and the AppStream metainfo, through
# their validators; the man pages, rendered with warnings on; the bash completion, in a bash of
# its own; and the package's files, its control fields and what lintian says of it.
#
# Usage: install_test.sh CMAKE CPACK BUILD_DIR VERSION GUI PACKAGE
#   GUI      ON when the window is built (and so installed)
#   PACKAGE  ON to make and check the .deb too, else the reason it is not made
# Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
cmake=$1 cpack=$2 build=$3 version=$4 gui=$5 package=$6

need=(man bash)
[ "$gui" = ON ] && need+=(desktop-file-validate appstreamcli)
[ "$package" = ON ] && need+=(dpkg-deb dpkg-shlibdeps lintian)
for tool in "${need[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# --- The tree that cmake --install lays out -----------------------------------------------

expected=(
  usr/bin/quillbrook-cli
  usr/share/bash-completion/completions/quillbrook-cli
  usr/share/doc/quillbrook/README.md
  usr/share/doc/quillbrook/changelog.gz
  usr/share/doc/quillbrook/copyright
  usr/share/man/man1/quillbrook-cli.1.gz
)
sizes=(16 32 48 64 128 256)
if [ "$gui" = ON ]; then
  expected+=(
    usr/bin/quillbrook
    usr/share/applications/quillbrook.desktop
    usr/share/metainfo/org.example.quillbrook.metainfo.xml
    usr/share/man/man1/quillbrook.1.gz
    usr/share/icons/hicolor/scalable/apps/quillbrook.svg
  )
  for size in "${sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x$size/apps/quillbrook.png")
  done
fi
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$tmp/expected"

root=$tmp/root
if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  fail "cmake --install failed"
  exit 1
fi
(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/installed"
diff -u "$tmp/expected" "$tmp/installed" || fail "the installed tree is not as expected (above)"

# --- The installed programs ---------------------------------------------------------------

got=$("$root/usr/bin/quillbrook-cli" --version 2>&1)
[ "$got" = "$version" ] || fail "installed quillbrook-cli --version printed \"$got\""
if [ "$gui" = ON ]; then
  # With no display and Qt told to use X, a window could not open.
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/quillbrook" \
    --version 2>&1)
  [ "$got" = "quillbrook $version" ] || fail "installed quillbrook --version printed \"$got\""
fi

# --- Desktop entry, metainfo and icons ----------------------------------------------------

if [ "$gui" = ON ]; then
  share=$root/usr/share
  desktop=$share/applications/quillbrook.desktop
  metainfo=$share/metainfo/org.example.quillbrook.metainfo.xml
  desktop-file-validate "$desktop" || fail "desktop-file-validate found errors (above)"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate failed (above)"

  # What the files name must be there: the program, the icon, the desktop entry, the version.
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/usr/bin/$exec" ] || fail "the desktop entry runs \"$exec\", which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  for size in "${sizes[@]}"; do
    png=$share/icons/hicolor/${size}x$size/apps/$icon.png
    # The PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers.
    read -r -a head < <(od -An -v -tu1 -N24 "$png" 2>/dev/null | tr -s ' \n' ' ')
    width=$(((head[16] << 24) + (head[17] << 16) + (head[18] << 8) + head[19]))
    height=$(((head[20] << 24) + (head[21] << 16) + (head[22] << 8) + head[23]))
    if [ "${head[1]:-}${head[2]:-}${head[3]:-}" != 807871 ] || [ "$width" != "$size" ] ||
      [ "$height" != "$size" ]; then
      fail "$png is not a PNG of $size x $size (${width}x$height)"
    fi
  done
  svg=$share/icons/hicolor/scalable/apps/$icon.svg
  grep -q '<svg' "$svg" && grep -q 'viewBox="0 0 32 32"' "$svg" ||
    fail "$svg is not an SVG drawing on a 32 x 32 view box"
  grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $(basename "$desktop")"
  grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo has no release $version"
fi

# --- Man pages ----------------------------------------------------------------------------

# check_page PAGE TEXT...: renders PAGE at 80 columns with warnings on; none may be printed, and
# each TEXT must be in it.
check_page() {
  local page=$1
  shift
  MANWIDTH=80 man --warnings -l "$page" >"$tmp/page.txt" 2>"$tmp/page.err" </dev/null
  if [ -s "$tmp/page.err" ]; then
    fail "$(basename "$page") renders with warnings:"
    cat "$tmp/page.err"
  fi
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$tmp/page.txt" || fail "$(basename "$page") does not say \"$text\""
  done
}
man1=$root/usr/share/man/man1
check_page "$man1/quillbrook-cli.1.gz" "quillbrook-cli [OPTIONS] SUBCOMMAND" \
  "quillbrook-cli replace" "--marker TEXT" "quillbrook-cli lowercase" "quillbrook-cli check" \
  "--format FORMAT:{text,json}" "EXIT STATUS" "EXAMPLES" "quillbrook(1)" "quillbrook-cli $version"
if [ "$gui" = ON ]; then
  check_page "$man1/quillbrook.1.gz" "quillbrook [options] [FILE...]" "-v, --version" \
    "EXIT STATUS" "EXAMPLES" "quillbrook-cli(1)" "quillbrook $version"
fi

# --- Bash completion ----------------------------------------------------------------------

mkdir -p "$tmp/c/site" "$tmp/c/sub"
touch "$tmp/c/site.htm"
# Each case: the words on the line (the last one being completed), then "=>", then what the
# completion offers (bash shows it sorted).
completion_cases=(
  "rep => replace"
  "re => replace restore"
  "'' => --help --version check fix-links lowercase migrate replace restore undo"
  "fix-links --ro => --root"
  "check --format '' => json text"
  "check --format = j => json"
  "replace --dr => --dry-run"
  "lowercase -- => --backup --diff --dry-run --encoding --files-only --help --journal --list --no-fix-links --no-journal --no-sync --quiet --suffix --unicode --wait"
  "check --ro => --root"
  "check --root $tmp/c/s => $tmp/c/site $tmp/c/sub"
  "replace $tmp/c/site => $tmp/c/site $tmp/c/site.htm"
  "replace --with $tmp/c/site. => $tmp/c/site.htm"
  "check --list $tmp/c/site. => $tmp/c/site.htm"
  "replace --marker '' => "
  "replace --backup = nu => numbered"
  "replace --backup = n => never nil none numbered"
  "replace --backup $tmp/c/site. => $tmp/c/site.htm"
  "replace --suffix '' => "
  "replace --keep => --keep-going --keep-link-case"
  "restore --s => --suffix"
  "restore --no => --no-journal --no-sync"
)
for case in "${completion_cases[@]}"; do
  words=${case% => *}
  want=${case#* => }
  got=$(bash --norc --noprofile -c '
    source "$1" || exit 1
    complete -p quillbrook-cli | grep -q -- "-F _quillbrook_cli" || { echo "not registered"; exit 1; }
    eval "COMP_WORDS=(quillbrook-cli $2)"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _quillbrook_cli
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "' _ "$root/usr/share/bash-completion/completions/quillbrook-cli" "$words" 2>&1)
  [ "$got" = "$want" ] || fail "completing \"quillbrook-cli $words\" offered \"$got\", not \"$want\""
done

# --- The Debian package -------------------------------------------------------------------

if [ "$package" != ON ]; then
  echo "The .deb is not made here: $package"
else
  if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" \
    >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    fail "cpack failed"
    exit 1
  fi
  debs=("$tmp"/package/*.deb)
  deb=${debs[0]}
  [ ${#debs[@]} = 1 ] && [ -f "$deb" ] || fail "cpack made ${#debs[@]} packages, not one"
  echo "made $(basename "$deb")"

  dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' |
    LC_ALL=C sort >"$tmp/packaged"
  diff -u "$tmp/expected" "$tmp/packaged" || fail "the package does not hold the expected files"

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = quillbrook ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  [ "$(field Section)" = web ] || fail "Section: $(field Section)"
  [ -n "$(field Maintainer)" ] || fail "no Maintainer"
  [ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
  depends=$(field Depends)
  needed=(libc6 libstdc++6 libgumbo1 libacl1)
  [ "$gui" = ON ] && needed+=(libqt6widgets6 qt6-qpa-plugins)
  for dep in "${needed[@]}"; do
    [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] ||
      fail "Depends has no $dep: $depends"
  done
  echo "Depends: $depends"

  # lintian as root says that it should not be run as root; that is no finding.
  lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' \
    >"$tmp/lintian.txt"
  echo "lintian:"
  sed 's/^/  /' "$tmp/lintian.txt"
  ! grep -q '^E: ' "$tmp/lintian.txt" || fail "lintian reports errors"
fi

[ "$failed" = 0 ] && echo "the install tree and everything in it are as expected"
exit "$failed"
