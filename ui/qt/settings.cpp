/*
 * Keeps the program's settings in an INI file: a launch counter, the recent files, and web and
 * mail addresses that are handed out only if well formed. The path is chosen once by
 * DefaultSettingsPath and given to the constructor. Changes go into the INI object first and reach
 * the disk when the changing method saves.
 */
#include "ui/qt/settings.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <charconv>
#include <climits>

namespace kelo {

namespace {

constexpr const char* kLocalInfo = "Local Info";
constexpr const char* kFileHistory = "File History";
constexpr size_t kMaxValueLength = 100;

std::string FileKey(int i) {
  return "File" + std::to_string(i);
}

bool Plain(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and count as control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7F;
  });
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// An existing file beside the program wins, even in a read-only directory; otherwise that place is
// used only if writable. Failing both, the user's configuration directory is created and used.
std::string DefaultSettingsPath() {
  const QString programDir = QCoreApplication::applicationDirPath();
  const QString beside = programDir + "/h264kelo.ini";
  if (QFileInfo::exists(beside) || access(programDir.toLocal8Bit().constData(), W_OK) == 0)
    return beside.toStdString();
  const QString configDir =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/h264kelo";
  QDir().mkpath(configDir);
  return (configDir + "/h264kelo.ini").toStdString();
}

bool IsWebAddress(std::string_view text) {
  if (!Plain(text)) return false;
  for (std::string_view scheme : {"http://", "https://"})
    if (StartsWith(text, scheme)) return text.size() > scheme.size() && text[scheme.size()] != '/';
  return false;
}

bool IsMailAddress(std::string_view text) {
  if (!Plain(text) || text.find_first_of("?#/:\\\"<>,;") != std::string_view::npos) return false;
  const size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos)
    return false;
  const std::string_view domain = text.substr(at + 1);
  const size_t dot = domain.rfind('.');
  // The domain's last dot must have text on both sides: "a.b" passes, "a." and ".b" do not.
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

Settings::Settings(const std::string& path) : ini_(path) {}

std::string Settings::webPage() const {
  const std::string value = ini_.Get("Product Info", "WebPage");
  return IsWebAddress(value) ? value : std::string();
}

std::string Settings::supportMail() const {
  const std::string value = ini_.Get("Product Info", "SupportMail");
  return IsMailAddress(value) ? value : std::string();
}

// The member keeps the count before this launch and the file gets one more: a stored "4" gives 4
// and writes 5. Trailing text, a negative number or one too large counts as 0.
void Settings::CountLaunch() {
  const std::string state = ini_.Get(kLocalInfo, "State", "0");
  const auto [end, error] =
      std::from_chars(state.data(), state.data() + state.size(), launchCount_);
  if (error != std::errc() || end != state.data() + state.size() || launchCount_ < 0)
    launchCount_ = 0;
  ini_.Set(kLocalInfo, "State",
           std::to_string(launchCount_ == INT_MAX ? INT_MAX : launchCount_ + 1));
  ini_.Set(kLocalInfo, "FirstTime", "1");
  ini_.Save();
}

std::vector<std::string> Settings::RecentFiles() const {
  std::vector<std::string> files;
  for (int i = 0; i < kRecentFileSlots; ++i) {
    const std::string value = ini_.Get(kFileHistory, FileKey(i)).substr(0, kMaxValueLength);
    // The first missing or one-character entry ends the list, so the slots must be filled without
    // gaps.
    if (value.size() < 2) break;
    files.push_back(value);
  }
  return files;
}

bool Settings::StoreRecentFile(int slot, const std::string& entry) {
  if (!ini_.Set(kFileHistory, FileKey(slot), entry)) return false;
  ini_.Save();
  return true;
}

void Settings::SaveRecentFiles(const std::vector<std::string>& entries) {
  int slot = 0;
  // The slot advances only when an entry is accepted, so a refused one leaves no gap; the slots
  // left over are then cleared of old entries.
  for (const std::string& entry : entries)
    if (slot < kRecentFileSlots && ini_.Set(kFileHistory, FileKey(slot), entry)) ++slot;
  for (; slot < kRecentFileSlots; ++slot) ini_.Remove(kFileHistory, FileKey(slot));
  ini_.Save();
}

}  // namespace kelo
