// The private directory of this process for temporary files ("sei.txt", "filestruct.txt",
// "pes.txt", converted containers).
#pragma once

#include <string>

namespace kelo {

// Created on first use under the system temporary directory ($TMPDIR, else /tmp) by mkdtemp
// with mode 0700, so no other user can read or replace its files; it is removed with its
// content when the process ends, also when it is ended by SIGTERM, SIGINT or SIGHUP (unless
// it ignores them). Its name holds the process id ("h264kelo-PID-XXXXXX"): the directories of
// processes of the same user that no longer run are removed when a new one is made. Returns an
// empty string when it cannot be created.
const std::string& PrivateTempDir();

}  // namespace kelo
