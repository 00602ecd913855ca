/*
 * Moves the window layout between WindowLayout and the settings: the byte arrays go through base64
 * to fit on a line, and saving sets three keys, then writes the file once.
 */
#include "ui/qt/layout_settings.h"

namespace kelo {

namespace {

constexpr const char* kSection = "Window Layout";
// The settings file keeps lines of up to 4096 characters; a dock state takes a few hundred.
constexpr size_t kMaxEncodedLength = 4000;

QByteArray Decoded(const std::string& value) {
  if (value.size() > kMaxEncodedLength) return QByteArray();
  const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value));
  return result ? *result : QByteArray();
}

std::string Encoded(const QByteArray& bytes) {
  // Base64 makes 4 characters of 3 bytes, so 3000 bytes just fit. A longer state is stored as an
  // empty value, since the file reader would skip an overlong line.
  const std::string text = bytes.toBase64().toStdString();
  return text.size() <= kMaxEncodedLength ? text : std::string();
}

}  // namespace

WindowLayout LoadWindowLayout(const Settings& settings) {
  WindowLayout layout;
  layout.geometry = Decoded(settings.Get(kSection, "Geometry"));
  layout.state = Decoded(settings.Get(kSection, "State"));
  layout.messageBoxes = settings.Get(kSection, "MessageBoxes") == "1";
  return layout;
}

bool SaveWindowLayout(Settings& settings, const WindowLayout& layout) {
  settings.Set(kSection, "Geometry", Encoded(layout.geometry));
  settings.Set(kSection, "State", Encoded(layout.state));
  settings.Set(kSection, "MessageBoxes", layout.messageBoxes ? "1" : "0");
  return settings.Save();
}

}  // namespace kelo
