#include "savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/messages.h"
#include "platform/syserror.h"

namespace kbx {

namespace {

enum class Outcome { Kept, MaybeIncomplete };

void reportFailure(const QString& path, int errorNumber, Outcome outcome) {
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) name = path;
    const QString cause = errorNumber != 0 ? platform::fileErrorCause(errorNumber)
                                           : QStringLiteral("Beim Schreiben trat ein Fehler auf.");
    const QString consequence =
        outcome == Outcome::Kept
            ? QStringLiteral("Eine vorhandene Datei dieses Namens bleibt unverändert.")
            : QStringLiteral(
                  "Da sich in diesem Ordner keine neue Datei anlegen lässt, wurde die vorhandene Datei "
                  "direkt überschrieben; sie ist jetzt möglicherweise unvollständig.");
    platform::showError(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.\n\n%2 %3")
                            .arg(name, cause, consequence));
}

// Runs the writer and pushes every byte out of the file's buffer. On failure
// errorNumber is the system's error number, 0 when the system gave none.
bool writeAll(QFileDevice& file, const std::function<bool(QIODevice&)>& write, int& errorNumber) {
    errno = 0;
    bool ok = write(file);
    if (ok) {
        // Qt 6.4's QSaveFile::commit() reports success even when its own last flush
        // fails (a full disk), so the buffer is flushed and checked here.
        errno = 0;
        ok = file.flush() && file.error() == QFileDevice::NoError;
    }
    if (!ok) errorNumber = errno;
    return ok;
}

bool writeInPlace(const QString& path, const std::function<bool(QIODevice&)>& write) {
    // Opened without truncating and without waiting for a reader, then checked to be
    // the regular file it was a moment ago before anything in it changes.
    errno = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reportFailure(path, errno, Outcome::Kept);
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        reportFailure(path, platform::kNotRegularFile, Outcome::Kept);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        const int truncateError = errno;
        ::close(fd);
        reportFailure(path, truncateError, Outcome::Kept);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reportFailure(path, 0, Outcome::MaybeIncomplete);
        return false;
    }
    int errorNumber = 0;
    bool ok = writeAll(file, write, errorNumber);
    errno = 0;
    file.close();
    if (ok && file.error() != QFileDevice::NoError) {
        ok = false;
        errorNumber = errno;
    }
    if (!ok) reportFailure(path, errorNumber, Outcome::MaybeIncomplete);
    return ok;
}

// With the rights that open() uses (the effective ones, not those of access()).
bool mayWrite(const QString& path) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

bool saveFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    // What is there now, links followed. Only a regular file may be replaced: a
    // FIFO, socket or device stays as it is and is not opened at all.
    struct stat target {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) {
        reportFailure(path, EISDIR, Outcome::Kept);
        return false;
    }
    if (exists && !S_ISREG(target.st_mode)) {
        reportFailure(path, platform::kNotRegularFile, Outcome::Kept);
        return false;
    }
    // The temporary copy is made beside the file that the path leads to. Where that
    // folder takes no new file, a file the user may write is written in place: a
    // failure from there on cannot keep its old content, and the message says so.
    if (exists) {
        const QString file = QFileInfo(path).canonicalFilePath();
        if (!file.isEmpty() && !mayWrite(QFileInfo(file).absolutePath()) && mayWrite(file))
            return writeInPlace(path, write);
    }
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        reportFailure(path, errno, Outcome::Kept);
        return false;
    }
    int errorNumber = 0;
    if (!writeAll(file, write, errorNumber)) {
        file.cancelWriting();
        reportFailure(path, errorNumber, Outcome::Kept);
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        reportFailure(path, errno, Outcome::Kept);
        return false;
    }
    return true;
}

bool saveFile(const QString& path, const QByteArray& bytes) {
    return saveFile(path, [&bytes](QIODevice& out) { return out.write(bytes) == bytes.size(); });
}

}  // namespace kbx
