#!/usr/bin/env bash
# Checks that includes point down the layers only. The layers, lowest
# first, are the folders of src/; a file may include headers of its own
# folder and of folders to its left:
#   platform <- fs <- cipher <- format <- ops <- ui <- app
# Lists every quoted include (and every angle include that names a layer)
# whose folder lies to the right of the including file's, or is no layer
# at all ("x.h" or "../x/y.h" bypass the rule, so they count as unknown),
# as file:line: includes folder/header (upward|unknown), and exits 1 if
# there is any.
set -euo pipefail
export LC_ALL=C
src=${1:-src}
src=${src%/}
[ -d "$src" ] || { echo "check-layers: no directory $src" >&2; exit 2; }
layers="platform fs cipher format ops ui app"

status=0
find "$src" -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z |
  xargs -0 -r awk -v src="$src" -v layers="$layers" '
    BEGIN {
      n = split(layers, names, " ")
      for (i = 1; i <= n; i++) rank[names[i]] = i
      bad = 0
    }
    FNR == 1 {
      path = substr(FILENAME, length(src) + 2)
      own = (index(path, "/") > 0) ? substr(path, 1, index(path, "/") - 1) : ""
    }
    /^[ \t]*#[ \t]*include[ \t]*["<]/ {
      line = $0
      sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
      quoted = substr(line, 1, 1) == "\""
      header = substr(line, 2)
      sub(/[">].*$/, "", header)
      folder = (index(header, "/") > 0) ? substr(header, 1, index(header, "/") - 1) : ""
      # System headers stay out of it; an angle include of a layer does not.
      if (!quoted && !(folder in rank)) next
      if (!(folder in rank) || !(own in rank)) kind = "unknown"
      else if (rank[folder] > rank[own]) kind = "upward"
      else next
      printf "%s:%d: includes %s (%s)\n", FILENAME, FNR, header, kind
      bad = 1
    }
    END { exit bad }
  ' || status=$?
# xargs reports a failed awk as 123.
[ "$status" -eq 123 ] && status=1
exit "$status"
