// The settings file h264kelo.ini: its place, the launch counter, the remembered files and the
// configured product addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/qt/ini_file.h"

namespace kelo {

inline constexpr int kRecentFileSlots = 4;

// Next to the program when that directory already holds the file or is writable, otherwise
// $XDG_CONFIG_HOME/h264kelo/ (created when missing).
std::string DefaultSettingsPath();

// True for "http://HOST..." or "https://HOST..." without blanks or control characters.
bool IsWebAddress(std::string_view text);
// True for "LOCAL@DOMAIN.TLD" without blanks, control characters or URL delimiters.
bool IsMailAddress(std::string_view text);

class Settings {
 public:
  explicit Settings(const std::string& path);

  // At start: reads the launch counter and writes it back plus one, and "FirstTime" = "1". A
  // value that is not a count reads as 0; the counter stops at the largest int.
  void CountLaunch();
  int launchCount() const { return launchCount_; }
  // "File0" .. "File3" in order, up to the first value shorter than two characters.
  std::vector<std::string> RecentFiles() const;
  // Writes one remembered entry at once (slot 0 to 3); false, and nothing written, when the
  // entry cannot be stored on one line (a path holding a line break).
  bool StoreRecentFile(int slot, const std::string& entry);
  // Rewrites the list from the menu order and removes the keys after it; entries that cannot
  // be stored are left out.
  void SaveRecentFiles(const std::vector<std::string>& entries);
  // "Product Info": "WebPage" (only an http or https URL) and "SupportMail" (only a mail
  // address); empty unless configured with such a value.
  std::string webPage() const;
  std::string supportMail() const;
  const std::string& path() const { return ini_.path(); }

  // Any other value of the file, for the window's own sections; Set returns false when the
  // value cannot be stored (see IniFile::Set). Save writes the file.
  std::string Get(const std::string& section, const std::string& key,
                  const std::string& fallback = {}) const {
    return ini_.Get(section, key, fallback);
  }
  bool Set(const std::string& section, const std::string& key, const std::string& value) {
    return ini_.Set(section, key, value);
  }
  bool Save() const { return ini_.Save(); }

 private:
  IniFile ini_;
  int launchCount_ = 0;
};

}  // namespace kelo
