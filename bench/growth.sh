#!/usr/bin/env bash
# How the run time of lowercase and migrate grows with the number of pages, and that of check
# with a srcset value and of fix-links with a style sheet's @import lines growing in bytes.
# Prints one line per run: what, size, seconds, seconds per 1,000 pages (or per MB), with the
# load average before the run.
#
# usage: bench/growth.sh CLI SITEGEN [PAGES...]
#   e.g. bench/growth.sh build/src/cli/quillbrook-cli build/bench/qb-sitegen 10000 30000
# Sites go to $DIR (/dev/shm by default); PAGE_BYTES sets the page size (8000), ONLY one of
# "sites srcset import" to run one part.
set -euo pipefail

cli=$(realpath "${1:?usage: growth.sh CLI SITEGEN [PAGES...]}")
sitegen=$(realpath "${2:?usage: growth.sh CLI SITEGEN [PAGES...]}")
shift 2
sizes=("${@:-10000 30000}")
read -r -a sizes <<<"${sizes[*]}"
bytes=${PAGE_BYTES:-8000}
only=${ONLY:-sites srcset import}
work=$(mktemp -d "${DIR:-/dev/shm}/qb-growth.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '<p>Moved to a new server.</p>\n' >"$work/footer.html"

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs the command line in "$@" once, quietly; prints the seconds it took.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

report() {  # what size unit seconds per
  printf '%-10s %10s %-6s %8.2f s  %8.3f s per %s  load %s\n' "$1" "$2" "$3" "$4" \
    "$(echo "$4 / $5" | bc -l)" "$6" "$7"
}

if [[ $only == *sites* ]]; then
  for n in "${sizes[@]}"; do
    "$sitegen" site "$work/base" "$n" "$bytes" 7 >/dev/null
    for step in lowercase migrate; do
      rm -rf "$work/site" && cp -a "$work/base" "$work/site"
      l=$(load)
      if [[ $step == lowercase ]]; then
        s=$(seconds "$cli" lowercase --quiet "$work/site")
      else
        s=$(seconds "$cli" migrate --quiet --marker '<!--site counter-->' \
          --with "$work/footer.html" "$work/site")
      fi
      report "$step" "$n" pages "$s" "$(echo "$n / 1000" | bc -l)" "1000 pages" "$l"
    done
    rm -rf "$work/base" "$work/site"
  done
fi

# A page with one srcset value of MB megabytes of candidates.
srcset_page() {
  perl -e 'my $mb = shift; print "<html><body><img srcset=\"";
    my $n = 0; my $len = 0;
    while ($len < $mb * 1048576) { my $c = "pic$n.jpg " . ($n % 3 + 1) . "x, "; print $c;
      $len += length $c; $n++ }
    print "last.jpg 4x\"></body></html>\n"' "$1" >"$2"
}

if [[ $only == *srcset* ]]; then
  for mb in 1 2 4 8; do
    rm -rf "$work/src" && mkdir "$work/src"
    srcset_page "$mb" "$work/src/index.html"
    l=$(load)
    s=$(seconds "$cli" check --quiet "$work/src")
    report srcset "$mb" MB "$s" "$mb" MB "$l"
  done
fi

# A page that links to a style sheet of MB megabytes of @import lines, each of the sheet itself.
if [[ $only == *import* ]]; then
  for mb in 0.5 1 2 4; do
    rm -rf "$work/imp" && mkdir "$work/imp"
    printf '<html><head><link rel="stylesheet" href="Main.css"></head><body></body></html>\n' \
      >"$work/imp/index.html"
    perl -e 'my $mb = shift; my $len = 0; my $line = "\@import url(\"main.css\");\n";
      while ($len < $mb * 1048576) { print $line; $len += length $line }' "$mb" \
      >"$work/imp/main.css"
    l=$(load)
    s=$(seconds "$cli" fix-links --quiet "$work/imp")
    report import "$mb" MB "$s" "$mb" MB "$l"
  done
fi
