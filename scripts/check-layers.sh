#!/usr/bin/env bash
# Checks that includes point down the layers only. The layers, lowest
# first, are the folders of src/; a file may include headers of its own
# folder and of folders to its left:
#   platform <- fs <- cipher <- format <- ops <- ui <- app
# Lists every quoted include (and every angle include that names a layer)
# whose folder lies to the right of the including file's, or is no layer
# at all ("x.h" or "../x/y.h" bypass the rule, so they count as unknown),
# and every angle include above fs/ that is not on the allow list below
# (only platform/ and fs/ speak to the system), as file:line: includes
# folder/header (upward|unknown|system), and exits 1 if there is any.
set -euo pipefail
export LC_ALL=C
src=${1:-src}
src=${src%/}
[ -d "$src" ] || { echo "check-layers: no directory $src" >&2; exit 2; }
layers="platform fs cipher format ops ui app"
# The layers that may include the system's headers.
system_layers="platform fs"
# What the other layers may include in angle brackets: the C++ standard
# library's headers, and the compiler's own vector intrinsics (the same on
# every system it targets); not <cerrno>, <csignal> and <csetjmp>, the
# system's error numbers and signals, which the seams keep below.
allowed="algorithm any array atomic barrier bit bitset cassert cctype cfenv cfloat
  charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
  condition_variable coroutine cstdarg cstddef cstdint cstdio cstdlib cstring
  ctime cuchar cwchar cwctype deque exception execution expected filesystem format
  forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
  iterator latch limits list locale map memory memory_resource mutex new numbers numeric
  optional ostream queue random ranges ratio regex scoped_allocator semaphore set
  shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
  string_view syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version
  immintrin.h"
allowed=$(echo $allowed)  # one line: awk takes no newline in a -v value
status=0
find "$src" -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z |
  xargs -0 -r awk -v src="$src" -v layers="$layers" -v system_layers="$system_layers" \
    -v allowed="$allowed" '
    BEGIN {
      n = split(layers, names, " ")
      for (i = 1; i <= n; i++) rank[names[i]] = i
      n = split(system_layers, names, " ")
      for (i = 1; i <= n; i++) speaks[names[i]] = 1
      n = split(allowed, names, " ")
      for (i = 1; i <= n; i++) allow[names[i]] = 1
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
      # An angle include that names no layer is a header of the system
      # or of the standard library: those of the system go in platform/
      # and fs/ only.
      if (!quoted && !(folder in rank)) {
        if ((own in speaks) || (header in allow)) next
        kind = "system"
      } else if (!(folder in rank) || !(own in rank)) kind = "unknown"
      else if (rank[folder] > rank[own]) kind = "upward"
      else next
      shown = (kind == "system") ? "<" header ">" : header
      printf "%s:%d: includes %s (%s)\n", FILENAME, FNR, shown, kind
      bad = 1
    }
    END { exit bad }
  ' || status=$?
# xargs reports a failed awk as 123.
[ "$status" -eq 123 ] && status=1
exit "$status"
