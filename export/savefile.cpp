#include "savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/syserror.h"

namespace kbx {

namespace {

SaveFailure failed(const QString& path, int errorNumber, bool maybeIncomplete = false) {
    return SaveFailure{path, errorNumber, maybeIncomplete};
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

std::optional<SaveFailure> writeInPlace(const QString& path, const std::function<bool(QIODevice&)>& write) {
    // Opened without truncating and without waiting for a reader, then checked to be
    // the regular file it was a moment ago before anything in it changes.
    errno = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(path, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return failed(path, platform::kNotRegularFile);
    }
    if (::ftruncate(fd, 0) != 0) {
        const int truncateError = errno;
        ::close(fd);
        return failed(path, truncateError);
    }
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(path, 0, true);
    }
    int errorNumber = 0;
    bool ok = writeAll(file, write, errorNumber);
    errno = 0;
    file.close();
    if (ok && file.error() != QFileDevice::NoError) {
        ok = false;
        errorNumber = errno;
    }
    if (!ok) return failed(path, errorNumber, true);
    return std::nullopt;
}

// With the rights that open() uses (the effective ones, not those of access()).
bool mayWrite(const QString& path) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

QString SaveFailure::cause(qsizetype files) const {
    return platform::fileErrorCause(error, files);
}

std::optional<SaveFailure> saveFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    // What is there now, links followed. Only a regular file may be replaced: a
    // FIFO, socket or device stays as it is and is not opened at all.
    struct stat target {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return failed(path, EISDIR);
    if (exists && !S_ISREG(target.st_mode)) return failed(path, platform::kNotRegularFile);
    // The temporary copy is made beside the file that the path leads to. Where that
    // folder takes no new file, a file the user may write is written in place: a
    // failure from there on cannot keep its old content, and the failure says so.
    if (exists) {
        const QString file = QFileInfo(path).canonicalFilePath();
        if (!file.isEmpty() && !mayWrite(QFileInfo(file).absolutePath()) && mayWrite(file))
            return writeInPlace(path, write);
    }
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) return failed(path, errno);
    int errorNumber = 0;
    if (!writeAll(file, write, errorNumber)) {
        file.cancelWriting();
        return failed(path, errorNumber);
    }
    errno = 0;
    if (!file.commit()) return failed(path, errno);
    return std::nullopt;
}

std::optional<SaveFailure> saveFile(const QString& path, const QByteArray& bytes) {
    return saveFile(path, [&bytes](QIODevice& out) { return out.write(bytes) == bytes.size(); });
}

QString failureMessage(const SaveFailure& failure) {
    QString name = QFileInfo(failure.path).fileName();
    if (name.isEmpty()) name = failure.path;
    return failureMessage(QStringList{name}, failure);
}

QString failureMessage(const QStringList& names, const SaveFailure& failure) {
    const bool several = names.size() > 1;
    QString consequence;
    if (!failure.maybeIncomplete)
        consequence = several ? QStringLiteral("Vorhandene Dateien dieser Namen bleiben unverändert.")
                              : QStringLiteral("Eine vorhandene Datei dieses Namens bleibt unverändert.");
    else
        consequence = several ? QStringLiteral(
                                    "Da sich in diesem Ordner keine neue Datei anlegen lässt, wurden die "
                                    "vorhandenen Dateien direkt überschrieben; sie sind jetzt möglicherweise "
                                    "unvollständig.")
                              : QStringLiteral(
                                    "Da sich in diesem Ordner keine neue Datei anlegen lässt, wurde die "
                                    "vorhandene Datei direkt überschrieben; sie ist jetzt möglicherweise "
                                    "unvollständig.");
    const QString which = several ? QStringLiteral("Die Dateien %1 können nicht geschrieben werden.")
                                  : QStringLiteral("Die Datei %1 kann nicht geschrieben werden.");
    return which.arg(quotedList(names)) + QStringLiteral("\n\n") + failure.cause(names.size()) +
           QLatin1Char(' ') + consequence;
}

QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) quoted.append(QStringLiteral("„%1“").arg(name));
    if (quoted.isEmpty()) return {};
    const QString last = quoted.takeLast();
    return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last;
}

}  // namespace kbx
