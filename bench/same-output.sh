#!/usr/bin/env bash
# Runs every command that writes, and `undo` after it, with two builds of quillbrook-cli on
# fresh copies of one site, and compares what each run left: the exit codes, standard output
# and standard error, and the whole tree (each file's path, kind, mode and bytes; each link's
# text). For a reorganisation that must behave byte for byte as before.
#
# usage: [MARKER=TEXT] bench/same-output.sh OLD_CLI NEW_CLI SITE
#   e.g. bench/same-output.sh ../old-build/src/cli/quillbrook-cli build/src/cli/quillbrook-cli ~/site
# Prints a line per scenario and exits 1 when any differs (KEEP=1 keeps the working folder).
set -euo pipefail

old=$(realpath "${1:?usage: same-output.sh OLD_CLI NEW_CLI SITE}")
new=$(realpath "${2:?usage: same-output.sh OLD_CLI NEW_CLI SITE}")
site=$(realpath "${3:?usage: same-output.sh OLD_CLI NEW_CLI SITE}")

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-same-output.XXXXXX")
cleanup() {
  if [[ ${KEEP:-} == 1 ]]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

marker=${MARKER:-'<!--begin counter-->'}  # the bench site's is <!--site counter-->
printf '<p>Moved to a new server.</p>\n' >"$work/footer.html"

# The scenarios: each line is the steps run one after the other on a fresh copy, split by " ; ".
# SITE stands for the copy.
scenarios=(
  "replace --marker '$marker' --with $work/footer.html SITE ; undo SITE"
  "replace --backup --marker '$marker' --with $work/footer.html SITE ; restore SITE ; undo SITE ; undo SITE"
  "replace --keep-link-case --marker '$marker' --with $work/footer.html SITE ; fix-links SITE ; undo SITE ; undo SITE"
  "replace --jobs 1 --marker '$marker' --with $work/footer.html SITE"
  "replace --dry-run --diff --marker '$marker' --with $work/footer.html SITE"
  "lowercase SITE ; check SITE ; undo SITE"
  "lowercase --dry-run --diff SITE"
  "lowercase --files-only --backup SITE ; undo SITE"
  "fix-links --dry-run --diff SITE ; fix-links --backup SITE ; check --format json SITE ; undo SITE"
  "migrate --marker '$marker' --with $work/footer.html SITE ; undo SITE"
  "migrate --dry-run --diff --marker '$marker' --with $work/footer.html SITE"
  "migrate --keep-names --backup SITE ; undo --list SITE ; undo --dry-run SITE ; undo SITE"
  "check SITE"
  "replace --marker '$marker' --with $work/no-such-footer.html SITE ; lowercase --list $work/no-such-list SITE"
  "check --root $work/no-such-root SITE ; fix-links --encoding no-such-encoding SITE ; migrate --diff SITE"
  "replace --marker '$marker' SITE/no-such-page.htm SITE ; restore SITE ; undo --force SITE"
)

# The tree as text: every entry's path, kind and mode, a file's bytes by their hash, a link's
# text; sorted.
tree() {
  (cd "$1" && find . -printf '%p %y %m %l\n' | sort) >"$2"
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) >>"$2"
}

# Runs one scenario with one build; its record in DEST.
run() {
  local cli=$1 steps=$2 dest=$3
  rm -rf "$work/site" "$work/state"
  cp -a "$site" "$work/site"
  mkdir -p "$dest"
  local i=0 step
  IFS=';' read -ra parts <<<"$steps"
  for step in "${parts[@]}"; do
    step=${step//SITE/$work/site}
    i=$((i + 1))
    (cd "$work" && XDG_STATE_HOME=$work/state eval "\"$cli\" $step" \
      >"$dest/$i.out" 2>"$dest/$i.err") && echo 0 >"$dest/$i.code" || echo $? >"$dest/$i.code"
    # A run is named by when it began and the process that ran it; neither is the program's
    # to keep the same.
    sed -i -E -e 's/[0-9]{8}-[0-9]{6}\.[0-9]+-[0-9]+/RUN/g' \
      -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}(:[0-9]{2})?/TIME/g' "$dest/$i.out" "$dest/$i.err"
  done
  tree "$work/site" "$dest/tree"
}

status=0
n=0
for steps in "${scenarios[@]}"; do
  n=$((n + 1))
  run "$old" "$steps" "$work/old/$n"
  run "$new" "$steps" "$work/new/$n"
  if diff -r "$work/old/$n" "$work/new/$n" >"$work/diff.$n"; then
    echo "same      $steps"
  else
    echo "DIFFERENT $steps"
    head -40 "$work/diff.$n"
    status=1
  fi
done
exit $status
