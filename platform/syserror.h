#pragma once
// Why a file could not be written, in German.
#include <QString>

namespace platform {

// The cause for a system error number (errno) as a German sentence; the system's
// own words for the rare ones.
QString fileErrorCause(int errorNumber);

}  // namespace platform
