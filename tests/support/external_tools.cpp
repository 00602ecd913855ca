/*
 * Runs shell commands for tests that need external programs, reporting success by exit status or
 * captured output.
 */
#include "tests/support/external_tools.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace kelo {

bool ToolAvailable(const std::string& name) {
  // Answers last for the whole process, absent tools included, so a repeated name starts no shell.
  static std::map<std::string, bool> known;
  const auto found = known.find(name);
  if (found != known.end()) return found->second;
  const bool available = std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
  known.emplace(name, available);
  return available;
}

std::string MissingTools(std::initializer_list<const char*> names) {
  std::string missing;
  for (const char* name : names) {
    if (ToolAvailable(name)) continue;
    if (!missing.empty()) missing += " and ";
    missing += name;
  }
  // Empty when all were found; two absent tools a and b give "a and b".
  return missing;
}

bool RunTool(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

std::string ReadToolOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::string();
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  // Closing by hand yields the exit status, and release() prevents a second pclose. A failing
  // command loses even the output it wrote.
  if (pclose(pipe.release()) != 0) return std::string();
  return out;
}

}  // namespace kelo
