// File names between Qt and the file system. Qt holds names as text, and a name whose bytes
// are not valid UTF-8 decodes with replacement characters that do not encode back; the
// analyser keeps the bytes.
#pragma once

#include <QString>
#include <string>

namespace kelo {

// The file system name of a path given as text (the Open dialog, a drop, the command line):
// its encoded bytes when such a file exists, else the entry of its folder whose decoded name
// is the path's file name (a name that is not valid UTF-8), else the encoded bytes.
std::string LocalFileName(const QString& path);

}  // namespace kelo
