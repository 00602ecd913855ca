// Command-line parsing shared by the commands of h264kelo-cli.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelo::cli {

// Exit statuses of the tool.
inline constexpr int kExitDone = 0;
inline constexpr int kExitInputFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotConforming =
    3;  // a check found the stream non-conforming or different

// Options of one command: positional arguments, "--name value" options and "--flag" flags.
class Args {
 public:
  // valueOptions lists the options that take a value ("-o", "--kind", ...); every other
  // argument starting with "-" must be one of the flags, up to a "--", after which every
  // argument is positional. Returns nullopt (after printing the
  // reason to standard error) on a usage error.
  static std::optional<Args> Parse(int argc, char** argv, const std::set<std::string>& valueOptions,
                                   const std::set<std::string>& flags);

  const std::vector<std::string>& positional() const { return positional_; }
  bool Has(const std::string& name) const;
  std::string Value(const std::string& name, const std::string& fallback = "") const;
  // An integer option; nullopt when absent, and a usage error (printed) when malformed.
  std::optional<long> Integer(const std::string& name, bool* malformed) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

}  // namespace kelo::cli
