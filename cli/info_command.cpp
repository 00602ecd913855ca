#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"

namespace kelo::cli {

int RunInfo(int, char**) {
  std::fputs("h264kelo-cli: 'info' is not available in this build\n", stderr);
  return kExitUsage;
}

}  // namespace kelo::cli
