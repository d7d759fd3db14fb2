#pragma once
#include <QString>

namespace platform {

// The application's resources folder: the parent of the executable's folder,
// then "Resources". The path need not exist.
QString resourcesDir();

// Points the lookup at another folder (tests); an empty path restores it.
void setResourcesDir(const QString& path);

}  // namespace platform
