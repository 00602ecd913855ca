/*
 * Recovers the on-disk name of a file from Qt text, listing its folder only when the encoded name
 * is not found.
 */
#include "ui/qt/file_names.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>

namespace kelo {

std::string LocalFileName(const QString& path) {
  const QByteArray encoded = QFile::encodeName(path);
  const std::filesystem::path name(encoded.toStdString());
  std::error_code error;
  if (std::filesystem::exists(name, error)) return name.string();
  const QString fileName = QFileInfo(path).fileName();
  // A bare name has no parent path, so the current folder is searched and the match is returned
  // without a folder prefix.
  const std::filesystem::path folder = name.has_parent_path() ? name.parent_path() : ".";
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (QFile::decodeName(QByteArray::fromStdString(entry)) == fileName)
      return (name.has_parent_path() ? folder / entry : std::filesystem::path(entry)).string();
  }
  return name.string();
}

}  // namespace kelo
