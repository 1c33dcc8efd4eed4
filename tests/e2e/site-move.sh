#!/usr/bin/env bash
# Moves the Windows-made fixture site to a Linux web server the way a user does, and proves
# with a real HTTP server and a real link checker that no link broke.
#
# usage: site-move.sh QUILLBROOK_CLI WORKFLOW   run one line of workflows.txt on a copy of
#                                               the fixture, serve it, crawl it: no broken link
#        site-move.sh QUILLBROOK_CLI --untouched crawl the fixture as it is: the crawler must
#                                               find each kind of broken link it holds
# Exit status: 0 passed, 1 failed, 77 skipped (the workflow's command does not exist).
# KEEP_SITE=1 keeps the working folder and names it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:?usage: site-move.sh QUILLBROOK_CLI WORKFLOW|--untouched}
workflow=${2:?usage: site-move.sh QUILLBROOK_CLI WORKFLOW|--untouched}
fixture=$here/fixture

for tool in python3 linkchecker; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-site-move.XXXXXX")
# Each run keeps its journals of its own, outside the site.
export XDG_STATE_HOME=$work/state
cleanup() {
  if [[ ${KEEP_SITE:-} == 1 ]]; then
    echo "kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
crawl_pid=
trap 'if [[ -n $crawl_pid ]]; then kill "$crawl_pid"; wait "$crawl_pid"; fi; exit 1' INT TERM HUP

# The references the untouched fixture holds that a Linux server cannot serve, one of each
# kind the site is made of, as "REFERENCE<TAB>PAGE": the crawler must report every one, or a
# workflow that leaves such a link broken would pass unnoticed.
expected_broken() {
  cat <<'EOF'
styles/site.css	Index.HTM
Scripts/menu.js	Index.HTM
IMAGES/logo.gif	Index.HTM
about\Team.htm	Index.HTM
новости.htm	Index.HTM
Frames/MAP.html	Index.HTM
/cgi-bin/Count.exe?page=index	Index.HTM
../images/BG.gif	Styles/Site.CSS
photos\group.JPG	About/Team.HTM
Images/фото.GIF	Новости.htm
index.htm	Новости.htm
EOF
}

# Run in the background and waited for, so that a signal ends it (and its server) at once.
crawl() {
  local status=0
  "$here/serve-and-crawl.sh" "$work/site" "$work/crawl" >"$work/crawl.out" &
  crawl_pid=$!
  wait "$crawl_pid" || status=$?
  crawl_pid=
  if ((status > 1)); then
    echo "FAIL: the crawl itself failed" >&2
    exit 1
  fi
  return "$status"
}

# The broken URLs as "REFERENCE<TAB>PAGE", the page as a path in the site.
broken_by_page() {
  python3 - "$work/crawl/broken.tsv" <<'EOF'
import sys, urllib.parse
for line in open(sys.argv[1], encoding='utf-8'):
    reference, parent, _ = line.rstrip('\n').split('\t')
    page = urllib.parse.unquote(urllib.parse.urlsplit(parent).path).lstrip('/')
    print(f'{reference}\t{page}')
EOF
}

check_untouched() {
  cp -a "$fixture/site" "$work/site"
  if crawl; then
    echo "FAIL: the crawler found no broken link on the untouched site" >&2
    exit 1
  fi
  # LinkChecker reports a URL once, on the first page it met it on; the expected references
  # are each on one page only.
  local missed
  missed=$(LC_ALL=C comm -23 <(expected_broken | LC_ALL=C sort) <(broken_by_page | LC_ALL=C sort))
  if [[ -n $missed ]]; then
    echo "FAIL: the crawler did not report these broken references (REFERENCE, PAGE):" >&2
    echo "$missed" >&2
    echo "It reported:" >&2
    cat "$work/crawl.out" >&2
    exit 1
  fi
  echo "PASS: the crawler reports the $(wc -l <"$work/crawl/broken.tsv") broken URLs of the untouched site"
}

# Prints the line of workflows.txt named NAME, as "COMMAND|STEPS".
workflow_row() {
  local name=$1 row_name rest
  while IFS= read -r row; do
    [[ $row =~ ^[[:space:]]*(#|$) ]] && continue
    row_name=${row%%|*}
    row_name=${row_name//[[:space:]]/}
    if [[ $row_name == "$name" ]]; then
      rest=${row#*|}
      echo "$rest"
      return 0
    fi
  done <"$here/workflows.txt"
  return 1
}

run_workflow() {
  local row command steps step
  row=$(workflow_row "$workflow") || { echo "FAIL: no workflow named $workflow" >&2; exit 1; }
  command=${row%%|*}
  command=${command//[[:space:]]/}
  steps=${row#*|}
  if ! "$cli" "$command" --help >/dev/null 2>&1; then
    echo "SKIP: $workflow: quillbrook-cli has no \"$command\" command yet"
    exit 77
  fi
  cp -a "$fixture/site" "$work/site"
  local -a args
  IFS=';' read -r -a step_list <<<"$steps"
  for step in "${step_list[@]}"; do
    read -r -a args <<<"${step//@FOOTER@/$fixture/footer.html}"
    echo "+ quillbrook-cli ${args[*]} SITE"
    if ! "$cli" "${args[@]}" "$work/site" >"$work/step.out" 2>&1; then
      cat "$work/step.out"
      echo "FAIL: $workflow: quillbrook-cli ${args[*]} failed" >&2
      exit 1
    fi
    cat "$work/step.out"
  done

  local failed=0
  if ! crawl; then
    echo "FAIL: $workflow left broken links (REFERENCE, PAGE, RESULT):" >&2
    cat "$work/crawl.out" >&2
    failed=1
  fi
  # A workflow that dropped a link would leave no broken one: every file that is not a page
  # must still be reached by the crawl (the pages are where it starts).
  local unreached
  unreached=$(LC_ALL=C comm -23 <(cd "$work/site" && find . -type f ! -name '*~' ! -iname '*.*htm*' |
    sed 's|^\.||' | LC_ALL=C sort) <(LC_ALL=C sort "$work/crawl/reached.txt"))
  if [[ -n $unreached ]]; then
    echo "FAIL: $workflow: no link leads to these files any more:" >&2
    echo "$unreached" >&2
    failed=1
  fi
  ((failed == 0)) || exit 1
  echo "PASS: $workflow: no broken link over HTTP"
  undo_workflow "${#step_list[@]}"
}

# Names, types, modes and link texts of every entry below a folder, then each file's hash.
tree_of() {
  (cd "$1" && find . -printf '%P %y %m %l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# Every step of the workflow taken back with one `undo` each, newest first: the site must be
# the fixture again, byte for byte, with the same names, modes and links; then nothing is left
# to undo.
undo_workflow() {
  local steps=$1 i
  for ((i = 0; i < steps; i++)); do
    echo "+ quillbrook-cli undo SITE"
    if ! "$cli" undo -q "$work/site" >"$work/step.out" 2>&1; then
      cat "$work/step.out"
      echo "FAIL: $workflow: undo $((i + 1)) of $steps failed" >&2
      exit 1
    fi
  done
  if ! diff <(tree_of "$fixture/site") <(tree_of "$work/site") >"$work/undo.diff"; then
    echo "FAIL: $workflow: after the undos the site differs from the fixture:" >&2
    cat "$work/undo.diff" >&2
    exit 1
  fi
  if "$cli" undo -q "$work/site" >/dev/null 2>&1; then
    echo "FAIL: $workflow: an undo beyond the workflow's steps found a run to take back" >&2
    exit 1
  fi
  echo "PASS: $workflow: $steps undos give the fixture back, byte for byte"
}

if [[ $workflow == --untouched ]]; then
  check_untouched
else
  run_workflow
fi
