// The settings file h264kelo.ini: its place, the launch counter, the remembered files and the
// configured product addresses.
#pragma once

#include <string>
#include <vector>

#include "ui/qt/ini_file.h"

namespace kelo {

inline constexpr int kRecentFileSlots = 4;

// Next to the program when that directory already holds the file or is writable, otherwise
// $XDG_CONFIG_HOME/h264kelo/ (created when missing).
std::string DefaultSettingsPath();

class Settings {
 public:
  explicit Settings(const std::string& path);

  // At start: reads the launch counter and writes it back plus one, and "FirstTime" = "1".
  void CountLaunch();
  int launchCount() const { return launchCount_; }
  // "File0" .. "File3" in order, up to the first value shorter than two characters.
  std::vector<std::string> RecentFiles() const;
  // Writes one remembered entry at once (slot 0 to 3).
  void StoreRecentFile(int slot, const std::string& entry);
  // Rewrites the list from the menu order and removes the keys after it.
  void SaveRecentFiles(const std::vector<std::string>& entries);
  // "Product Info": "WebPage" and "SupportMail", empty unless configured.
  std::string webPage() const { return ini_.Get("Product Info", "WebPage"); }
  std::string supportMail() const { return ini_.Get("Product Info", "SupportMail"); }
  const std::string& path() const { return ini_.path(); }

 private:
  IniFile ini_;
  int launchCount_ = 0;
};

}  // namespace kelo
