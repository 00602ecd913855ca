// The commands of h264kelo-cli. Each takes the arguments after the command name.
#pragma once

namespace kelo::cli {

int RunInfo(int argc, char** argv);     // info INPUT [--fields] [--kind K]
int RunExtract(int argc, char** argv);  // extract CONTAINER -o OUT.264 [--structure DIR]
int RunYuv(int argc, char** argv);      // yuv INPUT -o OUT.yuv [--decoding-order]

}  // namespace kelo::cli
