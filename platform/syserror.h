#pragma once
// Why a file could not be written, in German.
#include <QString>

namespace platform {

// Our own cause beside the system's error numbers: the file exists but is no
// regular file (a FIFO, a socket or a device).
constexpr int kNotRegularFile = -1;
// Someone else changed the file, or what its name leads to, while it was saved.
constexpr int kChangedMeanwhile = -2;
// The name leads through a link that the system does not follow (a mount
// without links), though the link goes somewhere.
constexpr int kLinkNotFollowed = -3;

// The cause for a system error number (errno), one of our own above, or 0 when the
// system gave none, as a German sentence about one file or, where the words
// differ, about several files that failed alike; the system's own words for the
// rare ones.
QString fileErrorCause(int errorNumber, qsizetype files = 1);

}  // namespace platform
