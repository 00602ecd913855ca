#include "ui/qt/settings.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelo {

namespace {

constexpr const char* kLocalInfo = "Local Info";
constexpr const char* kFileHistory = "File History";
constexpr size_t kMaxValueLength = 100;

std::string FileKey(int i) {
  return "File" + std::to_string(i);
}

}  // namespace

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

Settings::Settings(const std::string& path) : ini_(path) {}

void Settings::CountLaunch() {
  try {
    launchCount_ = std::stoi(ini_.Get(kLocalInfo, "State", "0"));
  } catch (const std::exception&) {
    launchCount_ = 0;
  }
  ini_.Set(kLocalInfo, "State", std::to_string(launchCount_ + 1));
  ini_.Set(kLocalInfo, "FirstTime", "1");
  ini_.Save();
}

std::vector<std::string> Settings::RecentFiles() const {
  std::vector<std::string> files;
  for (int i = 0; i < kRecentFileSlots; ++i) {
    const std::string value = ini_.Get(kFileHistory, FileKey(i)).substr(0, kMaxValueLength);
    if (value.size() < 2) break;
    files.push_back(value);
  }
  return files;
}

void Settings::StoreRecentFile(int slot, const std::string& entry) {
  ini_.Set(kFileHistory, FileKey(slot), entry);
  ini_.Save();
}

void Settings::SaveRecentFiles(const std::vector<std::string>& entries) {
  for (int i = 0; i < kRecentFileSlots; ++i) {
    if (i < static_cast<int>(entries.size()))
      ini_.Set(kFileHistory, FileKey(i), entries[i]);
    else
      ini_.Remove(kFileHistory, FileKey(i));
  }
  ini_.Save();
}

}  // namespace kelo
