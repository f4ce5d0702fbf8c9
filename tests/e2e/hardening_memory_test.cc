// The secrets of a running program, seen from outside as root sees them:
// once the key is set up the password is nowhere in its memory, and the key
// tables, work buffers and password are locked and out of core dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

const std::string Password = "Zq7#Wv9!Xk";

struct Mapping {
  unsigned long start = 0, end = 0;
  bool readable = false;
  std::string flags;
};

std::vector<Mapping> Mappings(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<Mapping> mappings;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3) {
      mappings.push_back({start, end, perms[0] == 'r', {}});
    } else if (line.rfind("VmFlags:", 0) == 0 && !mappings.empty()) {
      mappings.back().flags = line.substr(8) + " ";
    }
  }
  return mappings;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool LocksWork = false;  // the sanitizers' runtime ignores mlock
#else
constexpr bool LocksWork = true;
#endif

// Each readable mapping of the process, but for the sanitizers' shadow
// memory, which is far larger than anything the program holds.
std::vector<std::string> Memory(pid_t pid) {
  constexpr unsigned long Largest = 64ul << 20;
  std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  std::vector<std::string> parts;
  for (const Mapping& m : Mappings(pid)) {
    if (!m.readable || m.end - m.start > Largest) continue;
    std::string part(m.end - m.start, '\0');
    mem.clear();
    mem.seekg(static_cast<std::streamoff>(m.start));
    if (mem.read(part.data(), static_cast<std::streamsize>(part.size())))
      parts.push_back(std::move(part));
  }
  return parts;
}

bool AnyHolds(const std::vector<std::string>& parts, const std::string& text) {
  for (const std::string& part : parts)
    if (part.find(text) != std::string::npos) return true;
  return false;
}

TEST(Hardening, SecretsAtTheGoAheadQuestion) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", "Hallo Welt\n");
  PtySession vk({"e", "brief.txt"}, work.path());
  ASSERT_TRUE(vk.ReadUntil("Passwort (4..56) >")) << vk.Output();
  ASSERT_TRUE(vk.WaitForKeyMode());
  vk.Type(Password + "\r");
  ASSERT_TRUE(vk.ReadUntil("bestätigen")) << vk.Output();
  vk.Type(Password + "\r");
  ASSERT_TRUE(vk.ReadUntil("beginnen <j/n> ?")) << vk.Output();

  const std::vector<std::string> memory = Memory(vk.Pid());
  ASSERT_TRUE(AnyHolds(memory, "BENUTZERABBRUCH."));  // the read reaches the program
  EXPECT_FALSE(AnyHolds(memory, Password));
  unsigned long guarded = 0;
  for (const Mapping& m : Mappings(vk.Pid()))
    if ((!LocksWork || m.flags.find(" lo ") != std::string::npos) &&
        m.flags.find(" dd ") != std::string::npos)
      guarded += m.end - m.start;
  // Ten work buffers of 16 pages, the key's two pages and the password's one.
  EXPECT_GE(guarded, (10 * 16 + 2 + 1) * 4096ul);

  vk.Type("n");
  EXPECT_EQ(vk.Finish(), 1) << vk.Output();
}

}  // namespace
