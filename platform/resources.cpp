/*
 * Gives the resources folder: the path set by setResourcesDir, or otherwise Resources next to the
 * folder that holds the executable.
 */
#include "resources.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

namespace {

QString& overridden() {
    static QString path;
    return path;
}

}  // namespace

QString resourcesDir() {
    // Setting an empty path brings back the default.
    if (!overridden().isEmpty()) return overridden();
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return dir.filePath(QStringLiteral("Resources"));
}

void setResourcesDir(const QString& path) {
    overridden() = path;
}

}  // namespace platform
