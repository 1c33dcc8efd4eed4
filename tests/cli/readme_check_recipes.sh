#!/bin/bash
# Runs every `quillbrook-cli check` command line of the README on a site in the Windows style
# (pages named .htm, .HTM, .html and .HTML, a backup beside one), as a user copying it would:
# each must check every page and no backup.
# Usage: readme_check_recipes.sh QUILLBROOK_CLI README
set -u
cli=$1
readme=$2
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT

export HOME=$tmp/home
mkdir -p "$HOME/site/Docs" "$tmp/bin"
ln -s "$cli" "$tmp/bin/quillbrook-cli"
export PATH=$tmp/bin:$PATH
# Each page holds one broken link named after the page, so that the findings show which pages
# were checked.
for page in index.htm Guide.HTM Docs/notes.html Docs/Map.HTML; do
  printf '<a href="gone-%s">x</a></body>\n' "${page##*/}" > "$HOME/site/$page"
done
printf '<a href="gone-backup">x</a></body>\n' > "$HOME/site/index.htm~"
want='gone-Guide.HTM gone-Map.HTML gone-index.htm gone-notes.html'

# The command lines of the README's shell examples that run check, without a redirection of
# their output.
mapfile -t recipes < <(awk '/^ *```sh/ {on = 1; next} /^ *```/ {on = 0} on' "$readme" |
  grep 'quillbrook-cli check' | sed -e 's/^ *//' -e 's/ *> *[^ ]*$//')
if [ ${#recipes[@]} -eq 0 ]; then
  echo "no check command found in $readme"
  exit 1
fi

failed=0
for recipe in "${recipes[@]}"; do
  out=$(cd "$HOME" && bash -c "$recipe" 2> "$tmp/err")
  got=$(printf '%s\n' "$out" | grep -o 'gone-[^:]*' | sort -u | tr '\n' ' ')
  if [ "${got% }" != "$want" ]; then
    echo "FAIL: $recipe"
    echo "  found:  ${got% }"
    echo "  wanted: $want"
    sed 's/^/  /' "$tmp/err"
    failed=1
  fi
done
exit $failed
