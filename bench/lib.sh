# Shared by the benchmark scripts (sourced).

# The runs' journals (undo's) go to a scratch folder of the benchmark's, not to the home folder of
# whoever runs it; each script's EXIT trap removes it. A script that wants them elsewhere sets
# XDG_STATE_HOME first.
QB_BENCH_STATE=$(mktemp -d "${TMPDIR:-/tmp}/qb-bench-state.XXXXXX")
export XDG_STATE_HOME=${XDG_STATE_HOME:-$QB_BENCH_STATE}

# alternate RESULTS LABEL ROUNDS PREPARE HYPERFINE_ARGS...
# Runs the commands in rounds of one run each, so that they alternate and share whatever else
# the machine is doing; a first round only warms up (none when WARMUP=0). Leaves one JSON file
# per round in RESULTS and prints their Markdown summary (see summary.pl) with the commands
# named by REFS (an array set by the caller) as references.
alternate() {
  local results=$1 label=$2 rounds=$3 prepare=$4
  shift 4
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  local files=() round out
  : >"$results/$label.log"
  local first=$((${WARMUP:-1} > 0 ? 0 : 1))
  for ((round = first; round <= rounds; round++)); do
    out=$results/$label-round$round.json
    hyperfine --style basic --runs 1 --prepare "$prepare" --export-json "$out" "$@" \
      >>"$results/$label.log" 2>&1
    [ "$round" -eq 0 ] || files+=("$out")
  done
  perl "$here/summary.pl" "${files[@]}" -- "${REFS[@]}" | tee "$results/$label.md"
}

# peak_kib COMMAND...: the command's peak resident memory in KiB (its output is dropped).
peak_kib() {
  /usr/bin/time -f '%M' -o /dev/fd/3 "$@" 3>&1 >/dev/null 2>/dev/null
}

# seconds COMMAND...: runs the command and prints the seconds it took.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# A generated site of PAGES pages of 40 KB at DIR with each page's name in capitals, as a site
# made on Windows has them: fix-links then has references to mend and lowercase names to rename.
#   capitalised_site SITEGEN DIR PAGES
capitalised_site() {
  "$1" site "$2" "$3" 40000 >/dev/null
  (cd "$2" && find . -name '*.html' | while read -r f; do
    b=${f##*/}
    mv -n "$f" "${f%/*}/${b^^}"
  done)
}

# Empties the scratch folder DIR (made if missing) for a script's sites and runs' journals, and
# removes it, with the benchmark's state folder, when the script exits.
#   scratch_folder DIR
scratch_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  trap "rm -rf '$1' '$QB_BENCH_STATE'" EXIT
  export XDG_STATE_HOME=$1/state
}
