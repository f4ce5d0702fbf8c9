#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// Sets or removes an environment variable for one test, then puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A relative $XDG_CONFIG_HOME would name another directory in every
// working directory: the XDG rules say to ignore it.
TEST(UserConfigDirectory, AbsoluteXdgElseHomeElseNone) {
  struct Case {
    std::optional<std::string> xdg, home;
    const char* dir;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/"},
      {"/cfg/", "/home/u", "/cfg/"},
      {"relativ", "/home/u", "/home/u/.config/"},
      {"", "/home/u", "/home/u/.config/"},
      {std::nullopt, "/home/u", "/home/u/.config/"},
      {std::nullopt, "relativ", ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserConfigDirectory(), c.dir) << c.xdg.value_or("(unset)");
  }
}

}  // namespace
