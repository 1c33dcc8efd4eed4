#!/usr/bin/env bash
# Moves a real site, made Windows-style by bench/windowsify, to a Linux web server with each
# workflow of tests/e2e/workflows.txt, and counts the broken links a crawler finds over HTTP
# (python3 -m http.server, LinkChecker; see tests/e2e/serve-and-crawl.sh). Prints a Markdown
# table: the original site, the Windows-style copy untouched, then each workflow.
#
# usage: bench/move-trial.sh QUILLBROOK_CLI SITE [SEED]
#   e.g. bench/move-trial.sh build/src/cli/quillbrook-cli /usr/share/doc/libxslt1-dev 7
# KEEP_TRIAL=1 keeps the working folder (its crawl logs list every broken URL).
#
# LinkChecker reports each distinct broken URL once. "Not broken before" counts those of them
# whose path, in lowercase and with "\" read as "/", is not the path of one of the original
# site's broken URLs: the links the move broke, not those the site already had.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
e2e=$here/../tests/e2e
cli=$(realpath "${1:?usage: move-trial.sh QUILLBROOK_CLI SITE [SEED]}")
site=$(realpath "${2:?usage: move-trial.sh QUILLBROOK_CLI SITE [SEED]}")
seed=${3:-7}

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-move-trial.XXXXXX")
cleanup() {
  if [[ ${KEEP_TRIAL:-} == 1 ]]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
export XDG_STATE_HOME=$work/state  # the runs' journals, removed with the rest

count_pages() {
  find "$1" -type f ! -name '*~' | grep -c -i -E '\.[^./]*htm[^/]*$' || true
}

# The broken URLs of a crawl, as lowercase paths with "/" for "\".
broken_keys() {
  python3 - "$1" <<'EOF'
import sys, urllib.parse
for line in open(sys.argv[1], encoding='utf-8'):
    reference, parent, _ = line.rstrip('\n').split('\t')
    url = urllib.parse.urljoin(parent, reference.replace('\\', '/'))
    print(urllib.parse.unquote(urllib.parse.urlsplit(url).path).lower())
EOF
}

# Crawls folder $2 into $work/$1/crawl and prints a table row titled $3.
crawl_row() {
  local name=$1 dir=$2 title=$3 status=0 started elapsed broken new
  started=$(date +%s)
  "$e2e/serve-and-crawl.sh" "$dir" "$work/$name/crawl" >/dev/null || status=$?
  elapsed=$(($(date +%s) - started))
  if ((status > 1)); then
    printf '| %s | %s | crawl failed | | %s s |\n' "$title" "$(count_pages "$dir")" "$elapsed"
    return
  fi
  broken=$(wc -l <"$work/$name/crawl/broken.tsv")
  broken_keys "$work/$name/crawl/broken.tsv" >"$work/$name/broken.keys"
  new=$(grep -c -v -x -F -f "$work/original/broken.keys" "$work/$name/broken.keys" || true)
  printf '| %s | %s | %s | %s | %s s |\n' "$title" "$(count_pages "$dir")" "$broken" "$new" \
    "$elapsed"
}

run_workflow() {
  local name=$1 command=$2 steps=$3 step
  local -a args step_list
  if ! "$cli" "$command" --help >/dev/null 2>&1; then
    printf '| workflow %s | | not available | | |\n' "$name"
    return
  fi
  mkdir -p "$work/$name"
  cp -a "$work/windows" "$work/$name/site"
  IFS=';' read -r -a step_list <<<"$steps"
  local label="workflow $name" code
  for step in "${step_list[@]}"; do
    read -r -a args <<<"${step//@FOOTER@/$e2e/fixture/footer.html}"
    code=0
    "$cli" "${args[@]}" --quiet "$work/$name/site" >>"$work/$name/steps.log" 2>&1 || code=$?
    # 1 is a run that reports something left (migrate's check finds the links the site never
    # could serve); anything else is a step that did not do its work.
    if ((code > 1)); then
      printf '| workflow %s | | `%s` failed | | |\n' "$name" "${args[*]}"
      return
    fi
    ((code == 0)) || label+=" (\`${args[0]}\` exit 1)"
  done
  crawl_row "$name" "$work/$name/site" "$label"
}

mkdir -p "$work/original"
"$here/windowsify" --seed "$seed" "$site" "$work/windows" >"$work/windowsify.log"
echo "site: $site; windowsify --seed $seed: $(tail -1 "$work/windowsify.log")"
echo
echo '| Site | Pages | Broken URLs | Not broken before | Crawl |'
echo '|---|---:|---:|---:|---:|'
cp -rL "$site" "$work/original/site"
: >"$work/original/broken.keys"
crawl_row original "$work/original/site" "original"
crawl_row windows "$work/windows" "Windows-style, untouched"
while IFS= read -r row; do
  [[ $row =~ ^[[:space:]]*(#|$) ]] && continue
  IFS='|' read -r name command steps <<<"$row"
  name=${name//[[:space:]]/}
  command=${command//[[:space:]]/}
  run_workflow "$name" "$command" "$steps"
done <"$e2e/workflows.txt"
