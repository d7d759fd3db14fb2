#pragma once
#include <QIODevice>
#include <QString>
#include <functional>

namespace kbx {

// Writes a file through a temporary copy that replaces the file only when every
// byte went out, so a failure leaves an existing file as it was. Only where the
// folder takes no new file is an existing file the user may write written in
// place. On failure the user is told which file could not be written and why.
// True on success.
bool saveFile(const QString& path, const std::function<bool(QIODevice&)>& write);
bool saveFile(const QString& path, const QByteArray& bytes);

}  // namespace kbx
