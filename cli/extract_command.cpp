#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"

namespace kelo::cli {

int RunExtract(int, char**) {
  std::fputs("h264kelo-cli: 'extract' is not available in this build\n", stderr);
  return kExitUsage;
}

}  // namespace kelo::cli
