#include "savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/syserror.h"

namespace kbx {

namespace {

using Writer = std::function<bool(QIODevice&)>;
using InPlace = SaveFailure::InPlace;

SaveFailure failed(const QString& path, int errorNumber, InPlace inPlace = InPlace::No) {
    return SaveFailure{path, errorNumber, inPlace};
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// With the rights that open() uses (the effective ones, not those of access()).
bool mayWrite(const QString& path) {
    return ::faccessat(AT_FDCWD, native(path).constData(), W_OK, AT_EACCESS) == 0;
}

// The file a save of one name goes to, as the system resolved the name.
struct Target {
    QString path;  // absolute, without links, "." or "..": nothing left to resolve
    bool exists = false;
    struct stat found {};      // what it is, when it exists
    bool placeholder = false;  // made empty here through a link that led to no file yet
};

// The system's own path for an existing name: absolute, without links, "." or
// "..". Empty, with errno set, when there is none.
QString realPath(const QString& path) {
    errno = 0;
    char* real = ::realpath(native(path).constData(), nullptr);
    if (!real) return {};
    const QString result = QFile::decodeName(real);
    ::free(real);
    return result;
}

// The path of the file the system found for path, checked to give that very file.
std::optional<SaveFailure> locate(const QString& path, Target& target) {
    target.path = realPath(path);
    if (target.path.isEmpty()) return failed(path, errno);
    struct stat there {};
    if (::stat(native(target.path).constData(), &there) != 0 || !sameFile(there, target.found))
        return failed(path, 0);
    target.exists = true;
    return std::nullopt;
}

// Resolves path once, by the system's rules; refuses what the system refuses to
// resolve and what is no regular file. Nothing is written, but for the empty
// file that a link to a file not there yet leads to.
std::optional<SaveFailure> resolve(const QString& path, Target& target) {
    errno = 0;
    if (::stat(native(path).constData(), &target.found) == 0) {
        // Only a regular file may be replaced: a FIFO, socket or device stays as it is.
        if (S_ISDIR(target.found.st_mode)) return failed(path, EISDIR);
        if (!S_ISREG(target.found.st_mode)) return failed(path, platform::kNotRegularFile);
        return locate(path, target);
    }
    // A link the system does not follow (a loop, another user's link in a shared
    // sticky folder), a folder that cannot be searched, a name too long: refused.
    if (errno != ENOENT) return failed(path, errno);
    struct stat link {};
    if (::lstat(native(path).constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A link to a file not there yet: the system itself makes the file it leads
        // to, by its own rules, and the save then replaces that empty file.
        errno = 0;
        const int fd =
            ::open(native(path).constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return failed(path, errno);
        const bool regular = ::fstat(fd, &target.found) == 0 && S_ISREG(target.found.st_mode);
        ::close(fd);
        if (!regular) return failed(path, platform::kNotRegularFile);
        target.placeholder = true;
        return locate(path, target);
    }
    // No file of that name: a new one in the folder the system finds.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return failed(path, EISDIR);
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : path.left(slash);
    const QString realFolder = realPath(folder);
    if (realFolder.isEmpty()) return failed(path, errno);
    target.path = (realFolder.endsWith(QLatin1Char('/')) ? realFolder : realFolder + QLatin1Char('/')) + name;
    return std::nullopt;
}

// Runs the writer and pushes every byte out of the file's buffer. On failure
// errorNumber is the system's error number, 0 when the system gave none.
bool writeAll(QFileDevice& file, const Writer& write, int& errorNumber) {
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

std::optional<SaveFailure> writeInPlace(const QString& path, const Target& target, const Writer& write,
                                        InPlace why) {
    // Opened without truncating and without waiting for a reader, then checked to be
    // the regular file it was a moment ago before anything in it changes.
    errno = 0;
    const int fd = ::open(native(target.path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(path, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameFile(opened, target.found)) {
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
        return failed(path, 0, why);
    }
    int errorNumber = 0;
    bool ok = writeAll(file, write, errorNumber);
    errno = 0;
    file.close();
    if (ok && file.error() != QFileDevice::NoError) {
        ok = false;
        errorNumber = errno;
    }
    if (!ok) return failed(path, errorNumber, why);
    return std::nullopt;
}

// Gives the new copy the old file's owner, group and mode (owner first: a change
// of owner clears the set-ID bits); false when the system does not let it have
// all of them.
bool takeOver(int fd, const struct stat& old) {
    struct stat now {};
    return ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0 &&
           ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777);
}

// Writes a temporary copy beside the file that replaces it only when every byte
// went out. kept is false, and nothing is written, when the copy could not take
// the old file's owner, group and mode.
std::optional<SaveFailure> replace(const QString& path, const Target& target, const Writer& write,
                                   bool& kept) {
    QSaveFile file(target.path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) return failed(path, errno);
    if (target.exists && !takeOver(file.handle(), target.found)) {
        kept = false;
        file.cancelWriting();
        return std::nullopt;
    }
    int errorNumber = 0;
    if (!writeAll(file, write, errorNumber)) {
        file.cancelWriting();
        return failed(path, errorNumber);
    }
    errno = 0;
    if (!file.commit()) return failed(path, errno);
    return std::nullopt;
}

std::optional<SaveFailure> save(const QString& path, const Target& target, const Writer& write) {
    if (target.exists) {
        // Where the folder takes no new file, a file the user may write is written
        // in place: a failure from there on cannot keep its old content, and the
        // failure says so. So is a file with more names, which a new copy would
        // take away from the others.
        if (!mayWrite(QFileInfo(target.path).path()) && mayWrite(target.path))
            return writeInPlace(path, target, write, InPlace::FolderTakesNoFile);
        if (target.found.st_nlink > 1) return writeInPlace(path, target, write, InPlace::KeepsOwnerAndNames);
    }
    bool kept = true;
    std::optional<SaveFailure> failure = replace(path, target, write, kept);
    if (!kept) return writeInPlace(path, target, write, InPlace::KeepsOwnerAndNames);
    return failure;
}

}  // namespace

QString SaveFailure::cause(qsizetype files) const {
    return platform::fileErrorCause(error, files);
}

std::optional<SaveFailure> saveFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    Target target;
    std::optional<SaveFailure> failure = resolve(path, target);
    if (!failure) failure = save(path, target, write);
    // The empty file made through a link goes again: the link leads nowhere, as before.
    struct stat now {};
    if (failure && target.placeholder && ::lstat(native(target.path).constData(), &now) == 0 &&
        sameFile(now, target.found) && now.st_size == 0)
        ::unlink(native(target.path).constData());
    return failure;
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
    if (failure.inPlace == SaveFailure::InPlace::No)
        consequence = several ? QStringLiteral("Vorhandene Dateien dieser Namen bleiben unverändert.")
                              : QStringLiteral("Eine vorhandene Datei dieses Namens bleibt unverändert.");
    else if (failure.inPlace == SaveFailure::InPlace::KeepsOwnerAndNames)
        consequence =
            several ? QStringLiteral(
                          "Damit die vorhandenen Dateien ihre Besitzer, ihre Rechte und alle ihre Namen "
                          "behalten, wurden sie direkt überschrieben; sie sind jetzt möglicherweise "
                          "unvollständig.")
                    : QStringLiteral(
                          "Damit die vorhandene Datei ihren Besitzer, ihre Rechte und alle ihre Namen "
                          "behält, wurde sie direkt überschrieben; sie ist jetzt möglicherweise "
                          "unvollständig.");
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
