// A command line for the tests of the frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"

// argv as the shell hands it over, in writable memory like the real one:
// argument 0 is the program, the given arguments follow from 1 on.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> args) : store_(std::move(args)) {
    store_.insert(store_.begin(), "vk");
    for (std::string& s : store_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
    line_ = {static_cast<int>(store_.size()) - 1, pointers_.data()};
  }
  const CommandLine& Line() const { return line_; }

 private:
  std::vector<std::string> store_;
  std::vector<char*> pointers_;
  CommandLine line_;
};
