// A small writer of one-line JSON objects for the machine-readable dumps.
#pragma once

#include <cstddef>
#include <string>

namespace kelo {

// Appends "{", then "name":value pairs separated by commas, then "}" on Close().
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }

  // Starts a pair; the caller appends the value.
  void Key(const char* name);
  void Int(const char* name, long long value);
  // The text as a JSON string: quotes, backslashes and control characters escaped; a byte
  // that is not part of well-formed UTF-8 becomes \u00XX of its value.
  void String(const char* name, const std::string& text);
  template <typename T>
  void IntArray(const char* name, const T* values, int count) {
    Key(name);
    out_ += '[';
    for (int i = 0; i < count; ++i) {
      if (i) out_ += ',';
      out_ += std::to_string(static_cast<long long>(values[i]));
    }
    out_ += ']';
  }
  template <typename T, size_t N>
  void IntArray(const char* name, const T (&values)[N]) {
    IntArray(name, values, static_cast<int>(N));
  }
  void Close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace kelo
