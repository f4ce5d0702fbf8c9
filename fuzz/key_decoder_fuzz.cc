// The key decoder on arbitrary terminal input. A terminal's bytes arrive
// in pieces of any size; the reader keeps what is left of a piece, asks
// again with moreMayFollow while more may come, and reads on when told
// to. Wherever the input is cut, the keys must be those of the whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/key_decoder.h"

namespace {

// Every scan code the decoder knows is above 0 (a typed zero byte, Ctrl-@,
// is the extended key 3), so a 0 key always has its scan code after it in
// the same call. A character code page 437 lacks has a code of its own.
void CheckKeyCodes(const std::vector<int>& keys, std::size_t from) {
  for (std::size_t k = from; k < keys.size(); ++k) {
    FUZZ_CHECK((keys[k] >= 0 && keys[k] <= 255) || keys[k] == KeyNotInCodePage);
    if (keys[k] != KeyExtended) continue;
    FUZZ_CHECK(k + 1 < keys.size() && keys[k + 1] != 0);
    ++k;
  }
}

// One call, with what its contract promises: it stays inside the input,
// takes something when nothing more can come, and when it takes something
// although more may come, it is what it takes without more.
std::size_t Decode(std::string_view in, bool moreMayFollow, std::vector<int>& keys) {
  const std::size_t before = keys.size();
  const std::size_t used = DecodeKey(in, moreMayFollow, keys);
  FUZZ_CHECK(used <= in.size());
  FUZZ_CHECK(used > 0 || in.empty() || moreMayFollow);
  FUZZ_CHECK(used > 0 || keys.size() == before);
  CheckKeyCodes(keys, before);
  if (moreMayFollow && used > 0) {
    std::vector<int> alone;
    FUZZ_CHECK(DecodeKey(in, false, alone) == used);
    FUZZ_CHECK(std::vector<int>(keys.begin() + before, keys.end()) == alone);
  }
  return used;
}

// The keys of input delivered in pieces, as the keyboard reader takes them.
std::vector<int> KeysOf(const std::vector<std::string_view>& pieces) {
  std::vector<int> keys;
  std::string pending;
  std::size_t next = 0;
  for (;;) {
    const bool more = next < pieces.size();
    if (pending.empty()) {
      if (!more) return keys;
      pending += pieces[next++];
      continue;
    }
    const std::size_t used = Decode(pending, more, keys);
    if (used == 0) {
      pending += pieces[next++];
    } else {
      pending.erase(0, used);
    }
  }
}

// The two-piece splits cost the square of the length; long inputs get
// the byte-by-byte split only.
constexpr std::size_t LongestForEverySplit = 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<int> whole = KeysOf({input});

  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(input.substr(i, 1));
  FUZZ_CHECK(KeysOf(bytes) == whole);

  if (size > LongestForEverySplit) return 0;
  for (std::size_t cut = 1; cut < size; ++cut) {
    FUZZ_CHECK(KeysOf({input.substr(0, cut), input.substr(cut)}) == whole);
  }
  return 0;
}
