/*
 * Sorts a command's arguments into positionals, option values and flags, which the lookups then
 * find by full spelling, dashes included. Parsing checks that an option is known and has its
 * value; whether that value is a number is checked only when Integer reads it.
 */
#include "cli/args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kelo::cli {

std::optional<Args> Args::Parse(int argc, char** argv, const std::set<std::string>& valueOptions,
                                const std::set<std::string>& flags) {
  Args args;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;  // every argument after "--" is positional, "-name" included
      continue;
    }
    // A lone "-" has size 1 and so stays positional.
    if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      if (valueOptions.count(a)) {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "h264kelo-cli: option %s needs a value\n", a.c_str());
          return std::nullopt;
        }
        // The next argument is taken whatever it looks like: "-o --json" stores "--json". A
        // repeated option keeps its last value.
        args.values_[a] = argv[++i];
        continue;
      }
      if (flags.count(a)) {
        args.flags_.insert(a);
        continue;
      }
      std::fprintf(stderr, "h264kelo-cli: unknown option %s\n", a.c_str());
      return std::nullopt;
    }
    args.positional_.push_back(a);
  }
  return args;
}

bool Args::Has(const std::string& name) const {
  return flags_.count(name) != 0 || values_.count(name) != 0;
}

std::string Args::Value(const std::string& name, const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

std::optional<long> Args::Integer(const std::string& name, bool* malformed) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  // A successful strtol leaves errno alone, so a stale value would look like overflow.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(it->second.c_str(), &end, 10);
  if (errno != 0 || end == it->second.c_str() || *end != '\0') {
    std::fprintf(stderr, "h264kelo-cli: %s needs a number, got '%s'\n", name.c_str(),
                 it->second.c_str());
    *malformed = true;
    return std::nullopt;
  }
  return v;
}

}  // namespace kelo::cli
