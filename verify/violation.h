// One broken rule of a stream, as the verifier reports it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelo {

struct Violation {
  int accessUnit = -1;    // decoding order from 0; -1 for the stream as a whole
  int64_t position = -1;  // file offset of the access unit's first slice, -1 when none
  std::string clause;     // where the standard states the rule ("C.3", "A.3.1 e)")
  std::string rule;       // the rule in words
  std::string values;     // the values that break it
};

// The values of a violation: a printf format taking up to three doubles.
inline std::string FormatValues(const char* format, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace kelo
