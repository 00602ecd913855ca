// The commands of h264kelo-cli. Each takes the arguments after the command name.
#pragma once

namespace kelo::cli {

int RunInfo(int argc, char** argv);     // info INPUT [--fields] [--kind K]
int RunExtract(int argc, char** argv);  // extract CONTAINER -o OUT.264 [--structure DIR]
int RunYuv(int argc, char** argv);      // yuv INPUT -o OUT.yuv [--decoding-order]
int RunMbInfo(int argc,
              char** argv);           // mbinfo INPUT --kind pred|residual|coef [--picture N] -o OUT
int RunStats(int argc, char** argv);  // stats INPUT -o OUT.txt [--json]
int RunSummary(int argc, char** argv);    // summary INPUT [--picture N] [--json]
int RunCheck1Seg(int argc, char** argv);  // check-1seg INPUT [--picture N]
int RunHeaders(int argc, char** argv);    // headers INPUT --tree T [--picture N] -o OUT.txt
int RunCompare(int argc, char** argv);    // compare A B [--json] [-o OUT] [--kind K]
int RunFind(int argc, char** argv);       // find INPUT EXPR [--json] [-o OUT] [--kind K]
int RunVerify(int argc, char** argv);     // verify INPUT [--json] [-o OUT] [--kind K]

}  // namespace kelo::cli
