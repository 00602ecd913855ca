// The private directory of this process for temporary files ("sei.txt", "filestruct.txt",
// "pes.txt", converted containers).
#pragma once

#include <string>

namespace kelo {

// Created on first use under the system temporary directory ($TMPDIR, else /tmp) by mkdtemp
// with mode 0700, so no other user can read or replace its files; it is removed with its
// content when the process ends. Returns an empty string when it cannot be created.
const std::string& PrivateTempDir();

}  // namespace kelo
