// The command-line tool's input resolution, compiled into the container tests.
#include "cli/input_file.cpp"  // NOLINT(bugprone-suspicious-include)
