#pragma once
// Why a file could not be written, in German.
#include <QString>

namespace platform {

// Our own cause beside the system's error numbers: the file exists but is no
// regular file (a FIFO, a socket or a device).
constexpr int kNotRegularFile = -1;

// The cause for a system error number (errno), kNotRegularFile, or 0 when the
// system gave none, as a German sentence about one file or, where the words
// differ, about several files that failed alike; the system's own words for the
// rare ones.
QString fileErrorCause(int errorNumber, qsizetype files = 1);

}  // namespace platform
