// Opening a file for output without destroying data: an output is never one of the inputs
// (same device and inode, so also through symbolic and hard links), and a name the program
// chose itself never replaces an existing file or follows a symbolic link.
#pragma once

#include <string>
#include <vector>

namespace kelo {

enum class OutputName {
  kChosen,   // named by the user (-o): an existing file is replaced, unless it is an input
  kDerived,  // a default or derived name: created new, never replacing a file or a link
};

enum class OutputRefusal {
  kNone,
  kIsInput,       // the file is one of the inputs
  kExists,        // a derived name that exists already
  kCannotCreate,  // any other failure; errno text in the reason
};

struct OpenedOutput {
  int fd = -1;  // open for writing (close-on-exec) when refusal is kNone
  OutputRefusal refusal = OutputRefusal::kNone;
  std::string reason;  // what went wrong, naming the path
};

// Opens `path` for writing. A chosen name that exists is truncated only after the check
// against `inputs` (paths that may not exist; those are ignored).
OpenedOutput OpenOutput(const std::string& path, OutputName name,
                        const std::vector<std::string>& inputs);

// True when the open descriptor `fd` is one of `inputs` (same device and inode).
bool IsOneOfInputs(int fd, const std::vector<std::string>& inputs, std::string* which = nullptr);

}  // namespace kelo
