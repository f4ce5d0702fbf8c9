/*
 * Prepares and boots user-mode Linux through shell commands, and finds the kernel modules its init
 * has to load. A caller asks UmlUnavailable first, since the module lookup itself runs linux.uml.
 * The list from UmlArguments goes to RunUml, which joins it into one command line and adds the
 * time limit and the console.
 */
#include "support/uml_machine.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// /usr/lib/uml/modules/VERSION of the installed user-mode kernel.
std::string ModuleDir() {
  std::string version = RunCommand("linux.uml --version").output;
  // Drops the line end of the output; with no output at all npos + 1 is 0 and the whole string
  // goes.
  version.erase(version.find_last_not_of("\n") + 1);
  return "/usr/lib/uml/modules/" + version;
}

}  // namespace

std::string UmlUnavailable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "a sanitizer's shadow memory does not fit user-mode Linux's address space";
#endif
#if !defined(__x86_64__)
  return "user-mode Linux here runs x86-64 programs only";
#endif
  if (RunCommand("command -v linux.uml").exitCode != 0)
    return "needs linux.uml (scripts/deps.sh test installs user-mode-linux)";
  return {};
}

std::string UmlModules(const std::vector<std::string>& modules) {
  const std::string dir = ModuleDir();
  std::ifstream dep(dir + "/modules.dep");
  std::vector<std::string> order;
  std::size_t found = 0;
  for (std::string line; std::getline(dep, line);) {
    const std::size_t colon = line.find(':');
    const std::string name = line.substr(0, colon);
    if (colon == std::string::npos ||
        std::find(modules.begin(), modules.end(), name) == modules.end())
      continue;
    ++found;
    // modules.dep names what a module needs with the first-needed last.
    std::istringstream needs(line.substr(colon + 1));
    // A line "a.ko: b.ko c.ko" gives the chain a, b, c; walked from its end it adds c, b, a,
    // skipping what an earlier module already brought in.
    std::vector<std::string> chain{name};
    for (std::string need; needs >> need;) chain.push_back(need);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (std::find(order.begin(), order.end(), *it) == order.end()) order.push_back(*it);
  }
  // A name asked for twice matches one line only, so duplicates end here too.
  if (found != modules.size()) return {};
  std::string paths;
  for (const std::string& module : order) {
    if (!PathExists(dir + "/" + module)) return {};
    paths += (paths.empty() ? "" : " ") + dir + "/" + module;
  }
  return paths;
}

std::vector<std::string> UmlArguments(int memoryMb, bool writable, const std::string& init,
                                      const std::string& image) {
  return {"linux.uml",
          "mem=" + std::to_string(memoryMb) + "M",
          "rootfstype=hostfs",
          "rootflags=/",
          writable ? "rw" : "ro",
          "init=" + init,
          "ubd0=" + image};
}

VkRun RunUml(const std::vector<std::string>& arguments, int seconds) {
  std::string command = "timeout " + std::to_string(seconds);
  // Joined without quotes: each argument has to be a single shell word.
  for (const std::string& argument : arguments) command += " " + argument;
  return RunCommand(command + " con=null con0=null,fd:1");
}
