# Shared by the scripts in bench/before (sourced): a tree's fingerprint and a site of many folders.

# tree_sum DIR: one hash of every name under DIR with its type, mode and link text, and every
# file's bytes; two trees with the same hash are the same tree.
tree_sum() {
  (
    cd "$1" || exit 1
    find . -printf '%P\t%y\t%m\t%l\n' | LC_ALL=C sort
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum
  ) | md5sum | cut -c1-32
}

# folders_site DIR N: N folders Dir00001... of one page Page.HTML each, a counter before
# </body>, and two links to the next folder's page: one in the files' own case (which lowercase
# and migrate mend) and one all lowercase (which fix-links mends).
folders_site() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
for i in range(1, n + 1):
    d = os.path.join(root, "Dir%05d" % i)
    os.mkdir(d)
    nxt = "Dir%05d" % (i % n + 1)
    with open(os.path.join(d, "Page.HTML"), "wb") as f:
        f.write(("<html><head><title>Page %d</title></head>\r\n<body>\r\n"
                 "<p>page %d</p>\r\n<a href=\"../%s/Page.HTML\">next</a>\r\n"
                 "<a href=\"../%s/page.html\">next, lowercase</a>\r\n"
                 "<!--counter--><img src=\"/cgi-bin/Counter.GIF\">\r\n</body>\r\n</html>\r\n"
                 % (i, i, nxt, nxt.lower())).encode())
PY
}

# summary_of FILE: the last line of a run's standard error that is not a per-file message
# (migrate's own line, not that of the check after it).
summary_of() {
  if grep -q '^migrate: ' "$1"; then
    grep '^migrate: ' "$1" | tail -n 1
  else
    grep -v '^quillbrook-cli: ' "$1" | tail -n 1
  fi
}

# errors_in FILE: the number of lines where the program names a problem.
errors_in() {
  grep -c '^quillbrook-cli: ' "$1" || true
}
