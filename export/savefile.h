#pragma once
#include <QIODevice>
#include <QString>
#include <functional>

namespace kbx {

// Writes a file through a temporary copy that replaces the file only when every
// byte went out, so a failure never leaves a half-written or garbled file. On
// failure the user is told which file could not be written. True on success.
bool saveFile(const QString& path, const std::function<bool(QIODevice&)>& write);
bool saveFile(const QString& path, const QByteArray& bytes);

}  // namespace kbx
