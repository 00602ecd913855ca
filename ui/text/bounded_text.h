// A text of the information views, built line by line into a buffer of fixed capacity: a
// text that would grow beyond its capacity is cut there and later appends are dropped.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kelo {

class BoundedText {
 public:
  // capacity counts the characters of the view's buffer, its terminator included, so the
  // text keeps at most capacity - 1 characters.
  explicit BoundedText(size_t capacity);

  // Appends printf-formatted text.
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendText(const std::string& text);
  bool full() const { return text_.size() >= limit_; }
  size_t room() const { return limit_ - text_.size(); }

  const std::string& str() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  size_t limit_;
  std::string text_;
};

}  // namespace kelo
