#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"

namespace kelo::cli {

int RunYuv(int, char**) {
  std::fputs("h264kelo-cli: 'yuv' is not available in this build\n", stderr);
  return kExitUsage;
}

}  // namespace kelo::cli
