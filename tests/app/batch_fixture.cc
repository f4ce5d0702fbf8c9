/*
 * Runs each test inside its scratch directory, then returns, and builds header bytes for sample
 * files.
 */
#include "app/batch_fixture.h"

#include <unistd.h>

#include "platform/process.h"

const ReportDate FixedDate{2000, 3, 1, 0, 0};
const char ReportHeader[] = "Velkaris Report-Datei\r\n*** erzeugt am 3.1.2000 / 0:0 ***\r\n\r\n";

void BatchTest::SetUp() {
  before = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  settings.Mode = RunMode::Status;
  // A flag left set would end the next run before its first file.
  BreakFlag = 0;
}

void BatchTest::TearDown() {
  BreakFlag = 0;
  std::filesystem::current_path(before);
}

std::string HeaderBytes(uint16_t version) {
  std::string bytes(12, '\0');  // reserved, size, checksum
  // Low byte first: 0x0507 becomes 07 05.
  bytes += static_cast<char>(version & 0xFF);
  bytes += static_cast<char>(version >> 8);
  bytes += "\x08VELKARIS";
  return version >= 0x0505 ? bytes + std::string(8, '\x5A') : bytes;
}
