// Shared ground of the batch tests: a scratch directory that is the
// current one (the report file lies there), the in-memory screen, the
// settings and file system of the run, and a command line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/command_line.h"
#include "app/report_file.h"
#include "app/run_settings.h"
#include "fs/file_system.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"
#include "support/screen_console.h"

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir / name; }
  std::string Report() const { return ReadFileBytes(Path("VELKARIS.RPT")); }

  ScopedScreen screen;
  TempDir dir;
  std::filesystem::path before;
  RunSettings settings;
  FaultFileSystem fs{SystemFileSystem()};
};

// The fixed date of the tests (1 March 2000, 0:00) and the report header it gives.
extern const ReportDate FixedDate;
extern const char ReportHeader[];

// The whole header of an empty source with the given version: 23 bytes in
// the old format, 31 (with the chaining words) in the current one.
std::string HeaderBytes(uint16_t version);
