// h264kelo-cli: the batch front end of the analyser.
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kUsage =
    "usage: h264kelo-cli COMMAND INPUT [options]\n"
    "commands:\n"
    "  info     INPUT [--fields]   NAL units and an overview of the stream\n";
}

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "h264kelo-cli: unknown command '%s'\n%s", argv[1], kUsage);
  return 2;
}
