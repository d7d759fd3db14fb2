/*
 * Asks the user for a path to open or save, unless a test handler is installed, in which case the
 * handler answers instead. Real dialogs start in the folder of the last chosen file, and answers
 * from the handler do not change that folder.
 */
#include "filedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform {

namespace {

FileDialogHandler& handler() {
    static FileDialogHandler h;
    return h;
}

// The folder of the last chosen file, so that the next dialog starts there.
QString& lastFolder() {
    static QString folder;
    return folder;
}

std::optional<QString> remember(const QString& path) {
    // An empty path is how the Qt dialog reports a cancel; it becomes nothing and leaves the last
    // folder unchanged.
    if (path.isEmpty()) return std::nullopt;
    lastFolder() = QFileInfo(path).absolutePath();
    return path;
}

}  // namespace

std::optional<QString> getOpenFile() {
    if (handler()) return handler()(FileDialogKind::Open, QString());
    return remember(QFileDialog::getOpenFileName(QApplication::activeWindow(), QStringLiteral("Datei öffnen"),
                                                 lastFolder()));
}

std::optional<QString> getSaveFile(const QString& proposedName) {
    if (handler()) return handler()(FileDialogKind::Save, proposedName);
    // Until a file has been chosen, the proposed name is passed without any folder.
    const QString start = lastFolder().isEmpty() ? proposedName : QDir(lastFolder()).filePath(proposedName);
    return remember(
        QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("Datei speichern"), start));
}

void setFileDialogHandler(FileDialogHandler h) {
    handler() = std::move(h);
}

}  // namespace platform
