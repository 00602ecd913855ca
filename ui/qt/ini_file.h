// A small ini file: sections of "key=value" lines, read whole and written back whole. Section
// and key names are kept as they are (spaces included), unlike QSettings, which escapes them.
// Reading is bounded (kMaxFileBytes, kMaxLineLength) and lookups go through maps, so a huge or
// hostile file loads quickly; a name or value holding a line break cannot be stored.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelo {

class IniFile {
 public:
  static constexpr size_t kMaxFileBytes = 4 << 20;
  static constexpr size_t kMaxLineLength = 4096;

  // Reads the file up to kMaxFileBytes; a missing or unreadable file gives an empty one. Lines
  // longer than kMaxLineLength are skipped.
  explicit IniFile(std::string path);

  const std::string& path() const { return path_; }
  std::string Get(const std::string& section, const std::string& key,
                  const std::string& fallback = {}) const;
  // False (and nothing changed) when the section, key or value cannot be stored.
  bool Set(const std::string& section, const std::string& key, const std::string& value);
  void Remove(const std::string& section, const std::string& key);
  // False when the file cannot be written.
  bool Save() const;

  // True when the text can be written on one line of the file: no line break, no NUL byte.
  static bool Storable(const std::string& text);

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // in file order
    std::map<std::string, size_t, std::less<>> index;          // key -> entry
  };
  Section& Add(const std::string& section);
  static void Put(Section& section, const std::string& key, const std::string& value);

  std::string path_;
  std::vector<Section> sections_;                            // in file order
  std::map<std::string, size_t, std::less<>> sectionIndex_;  // name -> section
};

}  // namespace kelo
