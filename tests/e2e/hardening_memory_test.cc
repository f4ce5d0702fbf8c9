// The secrets of a running program, seen from outside as root sees them:
// once the key is set up the password is nowhere in its memory, and the key
// tables, work buffers and password are locked and out of core dumps.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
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

// Every readable byte of the process.
std::string Memory(pid_t pid) {
  std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  std::string all;
  for (const Mapping& m : Mappings(pid)) {
    if (!m.readable) continue;
    std::string part(m.end - m.start, '\0');
    mem.clear();
    mem.seekg(static_cast<std::streamoff>(m.start));
    if (mem.read(part.data(), static_cast<std::streamsize>(part.size()))) all += part;
  }
  return all;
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

  const std::string memory = Memory(vk.Pid());
  ASSERT_NE(memory.find("BENUTZERABBRUCH."), std::string::npos);  // the read reaches the program
  EXPECT_EQ(memory.find(Password), std::string::npos);
  unsigned long guarded = 0;
  for (const Mapping& m : Mappings(vk.Pid()))
    if (m.flags.find(" lo ") != std::string::npos && m.flags.find(" dd ") != std::string::npos)
      guarded += m.end - m.start;
  // Ten work buffers of 16 pages, the key's two pages and the password's one.
  EXPECT_GE(guarded, (10 * 16 + 2 + 1) * 4096ul);

  vk.Type("n");
  EXPECT_EQ(vk.Finish(), 1) << vk.Output();
}

}  // namespace
