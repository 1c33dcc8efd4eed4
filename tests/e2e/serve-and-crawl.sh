#!/usr/bin/env bash
# Serves SITE with `python3 -m http.server` on a free port of 127.0.0.1 and crawls it with
# LinkChecker, starting from every page on disk (so that a page whose links to it broke is
# still read; not from "/", whose folder listing would link to every file). Internal links only: nothing leaves the machine.
#
# usage: serve-and-crawl.sh SITE OUTDIR
#
# Writes into OUTDIR (created if needed):
#   crawl.csv    LinkChecker's CSV log of every URL checked
#   broken.tsv   one line per broken URL: URL, the page it was found on, LinkChecker's result
#   reached.txt  the path of every file the crawl fetched, percent-decoded, one a line
#   server.log   the HTTP server's output
# Exit status: 0 no broken link, 1 broken links (listed on standard output), 2 the crawl itself
# failed (the server did not start, LinkChecker stopped with an error).
#
# LinkChecker checks each distinct URL once, so a URL broken on several pages is one line.
# Run as root, it gives up its privileges (it becomes "nobody") after reading its
# configuration; the HTTP server keeps reading the site as the caller, so the site need not be
# readable by "nobody".
set -euo pipefail

site=${1:?usage: serve-and-crawl.sh SITE OUTDIR}
out=${2:?usage: serve-and-crawl.sh SITE OUTDIR}
site=$(cd "$site" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

server_pid=
checker_pid=
stop_checker() {
  if [[ -n $checker_pid ]]; then
    kill "$checker_pid" 2>/dev/null || true
    wait "$checker_pid" 2>/dev/null || true
    checker_pid=
  fi
}
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_checker; stop_server' EXIT
trap 'exit 2' INT TERM HUP

free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()'
}

# Another program may take the port between free_port and the server's bind; the server then
# exits, and the next attempt takes another port. Its "Serving HTTP on" line comes only once
# it is listening. Sets port and server_pid.
port=
start_server() {
  local attempt
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    python3 -u -m http.server --bind 127.0.0.1 --directory "$site" "$port" \
      >"$out/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
      if grep -q '^Serving HTTP on' "$out/server.log"; then
        return 0
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_server
    echo "serve-and-crawl: the HTTP server did not start on port $port (attempt $attempt):" >&2
    sed 's/^/  /' "$out/server.log" >&2
  done
  return 1
}

# Every page on disk other than a backup (names ending in "~"), percent-encoded as
# UTF-8, as a browser sends a path.
start_urls() {
  local base=$1
  python3 - "$site" "$base" <<'EOF'
import os, re, sys, urllib.parse
site, base = sys.argv[1], sys.argv[2]
pages = []
for folder, dirs, files in os.walk(site):
    for name in files:
        if re.search(r'\.[^.]*htm', name, re.I) and not name.endswith('~'):
            rel = os.path.relpath(os.path.join(folder, name), site)
            pages.append(rel)
for rel in sorted(pages):
    print(base + urllib.parse.quote(rel, safe='/'))
EOF
}

# Sorts LinkChecker's log into broken.tsv and reached.txt.
sort_results() {
  python3 - "$out/crawl.csv" "$out/broken.tsv" "$out/reached.txt" "$1" <<'EOF'
import csv, sys, urllib.parse
log, broken_path, reached_path, base = sys.argv[1:5]
with open(log, newline='', encoding='utf-8') as f:
    rows = [line for line in f if not line.startswith('#')]
broken, reached = set(), set()
for row in csv.DictReader(rows, delimiter=';'):
    url = row['url']
    if not url.startswith(base):
        continue
    if row['valid'] == 'True':
        # "filtered" would mean only the URL's syntax was looked at
        if row['result'].startswith('filtered'):
            sys.exit(f'serve-and-crawl: {url} was not fetched: {row["infostring"]}')
        reached.add(urllib.parse.unquote(urllib.parse.urlsplit(url).path))
    else:
        broken.add((row['urlname'], row['parentname'], row['result']))
with open(broken_path, 'w', encoding='utf-8') as f:
    for item in sorted(broken):
        f.write('\t'.join(item) + '\n')
with open(reached_path, 'w', encoding='utf-8') as f:
    for path in sorted(reached):
        f.write(path + '\n')
EOF
}

start_server || exit 2
base="http://127.0.0.1:$port/"

# LinkChecker reads this file before it gives up root; with no file given it would copy its
# default one into the home folder. By default a URL is internal only below the folder of a
# start URL, and the others are only syntax-checked: a site with no page at its top would
# leave its links to /cgi-bin/ or to a folder of images unchecked.
cat >"$out/linkcheckerrc" <<EOF
[checking]
threads=10
timeout=20
robotstxt=0
[filtering]
checkextern=0
internlinks=^http://127\.0\.0\.1:$port/
EOF
mkdir -p "$out/xdg"
mapfile -t urls < <(start_urls "$base")
status=0
env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
  NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 \
  XDG_CONFIG_HOME="$out/xdg" XDG_DATA_HOME="$out/xdg" \
  linkchecker -f "$out/linkcheckerrc" --no-status --no-warnings -v -o csv/utf-8 "${urls[@]}" \
  >"$out/crawl.csv" 2>"$out/linkchecker.err" &
# Waited for in the background, so that a signal stops the checker and the server at once.
checker_pid=$!
wait "$checker_pid" || status=$?
checker_pid=
stop_server

# LinkChecker exits 1 when it found a broken link, 0 when it found none.
if ((status > 1)) || ! grep -q '^urlname;' "$out/crawl.csv"; then
  echo "serve-and-crawl: linkchecker failed (exit $status):" >&2
  sed 's/^/  /' "$out/linkchecker.err" >&2
  exit 2
fi
sort_results "$base" || exit 2
if [[ -s $out/broken.tsv ]]; then
  cat "$out/broken.tsv"
  exit 1
fi
if ((status != 0)); then
  echo "serve-and-crawl: linkchecker reported an error but no broken URL:" >&2
  sed 's/^/  /' "$out/linkchecker.err" >&2
  exit 2
fi
exit 0
