// A small ini file: sections of "key=value" lines, read whole and written back whole. Section
// and key names are kept as they are (spaces included), unlike QSettings, which escapes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelo {

class IniFile {
 public:
  // Reads the file; a missing or unreadable file gives an empty one.
  explicit IniFile(std::string path);

  const std::string& path() const { return path_; }
  std::string Get(const std::string& section, const std::string& key,
                  const std::string& fallback = {}) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  void Remove(const std::string& section, const std::string& key);
  // False when the file cannot be written.
  bool Save() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  Section* Find(const std::string& section);
  const Section* Find(const std::string& section) const;

  std::string path_;
  std::vector<Section> sections_;
};

}  // namespace kelo
