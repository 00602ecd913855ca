#include "ui/qt/layout_settings.h"

#include "ui/qt/ini_file.h"

namespace kelo {

namespace {

constexpr const char* kSection = "Window Layout";
// A saved dock state is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxEncodedLength = 64 * 1024;

QByteArray Decoded(const std::string& value) {
  if (value.size() > kMaxEncodedLength) return QByteArray();
  const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value));
  return result ? *result : QByteArray();
}

}  // namespace

WindowLayout LoadWindowLayout(const std::string& settingsPath) {
  const IniFile ini(settingsPath);
  WindowLayout layout;
  layout.geometry = Decoded(ini.Get(kSection, "Geometry"));
  layout.state = Decoded(ini.Get(kSection, "State"));
  layout.messageBoxes = ini.Get(kSection, "MessageBoxes") == "1";
  return layout;
}

bool SaveWindowLayout(const std::string& settingsPath, const WindowLayout& layout) {
  IniFile ini(settingsPath);
  ini.Set(kSection, "Geometry", layout.geometry.toBase64().toStdString());
  ini.Set(kSection, "State", layout.state.toBase64().toStdString());
  ini.Set(kSection, "MessageBoxes", layout.messageBoxes ? "1" : "0");
  return ini.Save();
}

}  // namespace kelo
