#!/usr/bin/env bash
# Checks that test sources build on any system with a C++20 library:
# every angle include is a header of the C++ standard library or of
# GoogleTest, every quoted one a header of src/ or of the tests (whose
# own includes are checked in turn), and none names a POSIX service of
# the support library or of the system (SystemFileSystem, mkdtemp,
# TempDir) outside a comment. Paths are relative to the working directory, the tests'
# folder; src/ is its sibling. Lists each offence as file:line: what,
# and exits 1 if there is any.
set -euo pipefail
export LC_ALL=C
[ "$#" -gt 0 ] || { echo "usage: check-portable-tests.sh FILE..." >&2; exit 2; }
src=${VK_SRC_DIR:-../src}

standard=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
charconv chrono cinttypes climits clocale cmath compare complex concepts condition_variable
coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
cwctype deque exception execution filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
stop_token streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
gtest/gtest.h gtest/gtest-spi.h gmock/gmock.h "
standard=$(echo $standard)  # one blank between names, and around them
standard=" $standard "

status=0
declare -A seen
queue=("$@")
while [ "${#queue[@]}" -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  [ -z "${seen[$file]:-}" ] || continue
  seen[$file]=1
  if [ ! -f "$file" ]; then
    echo "$file: no such file" && status=1
    continue
  fi
  line=0
  while IFS= read -r text; do
    line=$((line + 1))
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $standard != *" $header "* ]]; then
        echo "$file:$line: includes <$header> (not the C++ library's)" && status=1
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if [ -f "$header" ]; then
        queue+=("$header")
      elif [ ! -f "$src/$header" ]; then
        echo "$file:$line: includes \"$header\" (neither the tests' nor src/'s)" && status=1
      fi
    elif [[ ${text%%//*} =~ (^|[^[:alnum:]_])(SystemFileSystem|mkdtemp|TempDir)([^[:alnum:]_]|$) ]]; then
      echo "$file:$line: names ${BASH_REMATCH[2]} (a POSIX service)" && status=1
    fi
  done <"$file"
done
exit "$status"
