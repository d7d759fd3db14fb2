#include "savefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/syserror.h"

namespace kbx {

namespace {

using InPlace = SaveFailure::InPlace;

std::function<void(SaveStep, int)>& observer() {
    static std::function<void(SaveStep, int)> current;
    return current;
}

void reach(SaveStep step, int fd = -1) {
    if (observer()) observer()(step, fd);
}

SaveFailure failed(const QString& path, int errorNumber, InPlace inPlace = InPlace::No) {
    return SaveFailure{path, errorNumber, inPlace};
}

// A file descriptor that is closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Some file systems report a failed write only when the file is closed.
    bool close() {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path's folder and its last name, split as the system splits it: "a/b" is b
// in a, "b" is b in ".", "/b" is b in "/".
std::pair<QByteArray, QByteArray> split(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// Where a save writes: a folder, opened once, and a name in it, in the system's
// own bytes. Every step from there is relative to the folder and follows no link.
struct Place {
    Fd folder;
    QByteArray name;
};

// The system follows no more links than this for one name.
constexpr int kMaxLinks = 40;

// Finds the entry that path names, as the system does: it opens the path's folder
// and follows a link at the last name from the folder the link is in, until a name
// that is no link or is not there. 0, or the system's error number.
int locate(const QByteArray& path, Place& place, struct stat& entry, bool& exists) {
    auto [folder, name] = split(path);
    place.folder = Fd(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder.valid()) return errno;
    for (int links = 0;; ++links) {
        if (name.isEmpty() || name == "." || name == "..") return EISDIR;
        if (::fstatat(place.folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            place.name = name;
            return 0;
        }
        if (!S_ISLNK(entry.st_mode)) {
            exists = true;
            place.name = name;
            return 0;
        }
        if (links == kMaxLinks) return ELOOP;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(place.folder.get(), name.constData(), target.data(), target.size());
        if (n < 0) return errno;
        if (n == 0) return ENOENT;
        if (n >= target.size()) return ENAMETOOLONG;
        target.truncate(n);
        auto [targetFolder, targetName] = split(target);
        if (target.contains('/')) {
            Fd next(::openat(place.folder.get(), targetFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!next.valid()) return errno;
            place.folder = std::move(next);
        }
        name = targetName;
    }
}

// Every byte, from the file's start; false with errno set when the system takes no more.
bool writeFromStart(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                   static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

using Attributes = QMap<QByteArray, QByteArray>;

// What read(buffer, size) gives: it is asked for the size first (a null buffer),
// then again while what it reads grew meanwhile (ERANGE). Nothing on failure.
template <typename Read>
std::optional<QByteArray> readSized(Read read) {
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return std::nullopt;
        QByteArray bytes(size, '\0');
        const ssize_t n = read(bytes.data(), bytes.size());
        if (n >= 0) return bytes.left(n);
        if (errno != ERANGE) return std::nullopt;
    }
}

// The extended attributes of the file open as fd, its ACL among them; nothing when
// they cannot all be read. Read through /proc, as a descriptor that only locates a
// file (O_PATH) gives none directly.
std::optional<Attributes> attributesOf(int fd) {
    const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    const std::optional<QByteArray> names =
        readSized([&](char* buffer, size_t size) { return ::listxattr(path.constData(), buffer, size); });
    if (!names) return errno == ENOTSUP ? std::optional<Attributes>(Attributes{}) : std::nullopt;
    Attributes attributes;
    for (const QByteArray& name : names->split('\0')) {
        if (name.isEmpty()) continue;
        const std::optional<QByteArray> value = readSized([&](char* buffer, size_t size) {
            return ::getxattr(path.constData(), name.constData(), buffer, size);
        });
        if (!value) return std::nullopt;
        attributes.insert(name, *value);
    }
    return attributes;
}

// Gives the copy exactly these attributes: those it got of its folder go, the old
// file's come. False when the system does not let it have them all.
bool takeAttributes(int copy, const Attributes& wanted) {
    const std::optional<Attributes> own = attributesOf(copy);
    if (!own) return false;
    for (auto it = own->cbegin(); it != own->cend(); ++it)
        if (!wanted.contains(it.key()) && ::fremovexattr(copy, it.key().constData()) != 0) return false;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        if (::fsetxattr(copy, it.key().constData(), it.value().constData(), it.value().size(), 0) != 0)
            return false;
    return true;
}

// Writes over an existing file from its start and cuts it to the new length.
// The room for the new bytes is reserved first, so that a disk too full for them
// leaves the file as it was; only where the file system cannot reserve room, or
// a write fails after all, may the file be left incomplete, which `why` tells.
std::optional<SaveFailure> writeInPlace(const QString& path, const Place& place, const struct stat& old,
                                        const QByteArray& bytes, InPlace why) {
    // The system would stop a write past the process's file size limit midway.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(bytes.size()) > limit.rlim_cur)
        return failed(path, EFBIG);
    // Opened without waiting for a reader and without following a link put there
    // meanwhile, then checked to be the file it was a moment ago.
    Fd file(::openat(place.folder.get(), place.name.constData(),
                     O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return failed(path, errno);
    struct stat before {};
    if (::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode) || !sameFile(before, old))
        return failed(path, platform::kNotRegularFile);
    reach(SaveStep::Writing, file.get());
    if (!bytes.isEmpty() && ::fallocate(file.get(), 0, 0, bytes.size()) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        const int error = errno;
        // A file system may have grown the file by part of the room before it gave up.
        struct stat now {};
        if (::fstat(file.get(), &now) == 0 && now.st_size != before.st_size &&
            ::ftruncate(file.get(), before.st_size) != 0)
            return failed(path, error, why);
        return failed(path, error);
    }
    if (!writeFromStart(file.get(), bytes) || ::ftruncate(file.get(), bytes.size()) != 0 ||
        ::fsync(file.get()) != 0)
        return failed(path, errno, why);
    reach(SaveStep::WrittenInPlace, file.get());
    // A write clears the set-ID bits of a file. Its owner sets them again; anyone
    // else's write leaves them cleared, as the system wants, and this fails.
    struct stat after {};
    if (::fstat(file.get(), &after) == 0 && (after.st_mode & 07777) != (before.st_mode & 07777))
        (void)::fchmod(file.get(), before.st_mode & 07777);
    if (!file.close()) return failed(path, errno, why);
    return std::nullopt;
}

// A new file beside the old one, under a short name of its own so that any name
// the folder takes leaves room for it; only its owner may use it until it takes
// the old file's place.
Fd makeCopy(int folder, QByteArray& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QByteArrayLiteral(".kbx-");
        for (int i = 0; i < 8; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        Fd copy(::openat(folder, name.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (copy.valid() || errno != EEXIST) return copy;
    }
    return Fd();
}

// What became of a replace by a copy.
struct Replaced {
    bool done = false;
    int error = 0;                  // when not done and not to be written in place
    InPlace inPlace = InPlace::No;  // when it is to be written in place instead
};

// Puts a copy with the new bytes and everything else of the old file in its place.
Replaced replaceByCopy(const Place& place, const struct stat& old, const QByteArray& bytes) {
    // What the copy must take, read before anything is made.
    Fd oldFile(::openat(place.folder.get(), place.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!oldFile.valid()) return {false, errno};
    struct stat opened {};
    if (::fstat(oldFile.get(), &opened) != 0 || !sameFile(opened, old)) return {false, 0};
    const std::optional<Attributes> attributes = attributesOf(oldFile.get());
    if (!attributes) return {false, 0, InPlace::KeepsOwnerAndNames};

    QByteArray copyName;
    Fd copy = makeCopy(place.folder.get(), copyName);
    if (!copy.valid()) {
        if (errno == EACCES || errno == EPERM) return {false, 0, InPlace::FolderTakesNoFile};
        return {false, errno};
    }
    bool placed = false;
    const auto discard = qScopeGuard([&] {
        if (!placed) ::unlinkat(place.folder.get(), copyName.constData(), 0);
    });
    // Owner and group first, the mode after the bytes (a write clears the set-ID
    // bits), the attributes after both (either may clear a file capability).
    if (::fchown(copy.get(), old.st_uid, old.st_gid) != 0) return {false, 0, InPlace::KeepsOwnerAndNames};
    reach(SaveStep::Writing, copy.get());
    if (!writeFromStart(copy.get(), bytes)) return {false, errno};
    if (!takeAttributes(copy.get(), *attributes) || ::fchmod(copy.get(), old.st_mode & 07777) != 0)
        return {false, 0, InPlace::KeepsOwnerAndNames};
    // The system may have said yes and done less (a set-group-ID bit it cleared).
    struct stat made {};
    if (::fstat(copy.get(), &made) != 0 || made.st_uid != old.st_uid || made.st_gid != old.st_gid ||
        (made.st_mode & 07777) != (old.st_mode & 07777) || attributesOf(copy.get()) != attributes)
        return {false, 0, InPlace::KeepsOwnerAndNames};
    if (::fsync(copy.get()) != 0) return {false, errno};
    reach(SaveStep::Replacing, copy.get());
    // The name must still lead to the old file, not to what was put there meanwhile.
    struct stat now {};
    if (::fstatat(place.folder.get(), place.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(now, old))
        return {false, 0};
    if (::renameat(place.folder.get(), copyName.constData(), place.folder.get(), place.name.constData()) != 0)
        return {false, 0, InPlace::CannotBeReplaced};
    placed = true;
    reach(SaveStep::Placed, copy.get());
    copy.close();  // every byte is on the disk already
    return {true};
}

std::optional<SaveFailure> replace(const QString& path, const Place& place, const struct stat& old,
                                   const QByteArray& bytes) {
    // A copy would take the file away from its other names.
    if (old.st_nlink > 1) return writeInPlace(path, place, old, bytes, InPlace::KeepsOwnerAndNames);
    const Replaced replaced = replaceByCopy(place, old, bytes);
    if (replaced.done) return std::nullopt;
    if (replaced.inPlace != InPlace::No) return writeInPlace(path, place, old, bytes, replaced.inPlace);
    return failed(path, replaced.error);
}

// Makes the new file where the system put the name and writes it; removes it
// again if anything fails, so that the name leads nowhere, as before.
std::optional<SaveFailure> writeNew(const QString& path, const QByteArray& native, const Place& place,
                                    const QByteArray& bytes) {
    Fd file(::openat(place.folder.get(), place.name.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.valid()) return failed(path, errno);
    struct stat made {};
    bool kept = false;
    const auto remove = qScopeGuard([&] {
        struct stat now {};
        if (!kept && ::fstatat(place.folder.get(), place.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(now, made))
            ::unlinkat(place.folder.get(), place.name.constData(), 0);
    });
    if (::fstat(file.get(), &made) != 0) return failed(path, errno);
    // The system itself, by its own rules (a link another user put in a shared
    // folder), must lead the chosen name to this very file.
    struct stat opened {};
    errno = 0;
    if (::stat(native.constData(), &opened) != 0 || !sameFile(opened, made)) return failed(path, errno);
    reach(SaveStep::Writing, file.get());
    if (!writeFromStart(file.get(), bytes) || ::fsync(file.get()) != 0) return failed(path, errno);
    reach(SaveStep::Placed, file.get());
    if (!file.close()) return failed(path, errno);
    kept = true;
    return std::nullopt;
}

}  // namespace

void setSaveObserverForTests(std::function<void(SaveStep, int)> observer) {
    kbx::observer() = std::move(observer);
}

QString SaveFailure::cause(qsizetype files) const {
    return platform::fileErrorCause(error, files);
}

std::optional<SaveFailure> saveFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    // The bytes first: a writer that gives up has then touched nothing.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer)) return failed(path, 0);
    return saveFile(path, buffer.data());
}

std::optional<SaveFailure> saveFile(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    // What the system opens for the name, by its own rules. A name it does not
    // resolve (a loop, another user's link in a shared sticky folder, a folder that
    // cannot be searched, a name too long) is refused; so is anything but a regular
    // file, a FIFO, socket or device staying as it is.
    struct stat found {};
    errno = 0;
    const bool exists = ::stat(native.constData(), &found) == 0;
    if (exists && S_ISDIR(found.st_mode)) return failed(path, EISDIR);
    if (exists && !S_ISREG(found.st_mode)) return failed(path, platform::kNotRegularFile);
    if (!exists && errno != ENOENT) return failed(path, errno);
    reach(SaveStep::Resolved);

    Place place;
    struct stat entry {};
    bool entryExists = false;
    if (const int error = locate(native, place, entry, entryExists)) return failed(path, error);
    // Something else than what the system found a moment ago: changed meanwhile.
    if (exists != entryExists || (exists && (!S_ISREG(entry.st_mode) || !sameFile(entry, found))))
        return failed(path, 0);
    return exists ? replace(path, place, found, bytes) : writeNew(path, native, place, bytes);
}

QString failureMessage(const SaveFailure& failure) {
    QString name = QFileInfo(failure.path).fileName();
    if (name.isEmpty()) name = failure.path;
    return failureMessage(QStringList{name}, failure);
}

QString failureMessage(const QStringList& names, const SaveFailure& failure) {
    const bool several = names.size() > 1;
    QString consequence;
    switch (failure.inPlace) {
        case SaveFailure::InPlace::No:
            consequence = several ? QStringLiteral("Vorhandene Dateien dieser Namen bleiben unverändert.")
                                  : QStringLiteral("Eine vorhandene Datei dieses Namens bleibt unverändert.");
            break;
        case SaveFailure::InPlace::KeepsOwnerAndNames:
            consequence =
                several ? QStringLiteral(
                              "Damit die vorhandenen Dateien ihre Besitzer, ihre Rechte, ihre Attribute "
                              "und alle ihre Namen behalten, wurden sie direkt überschrieben; sie sind "
                              "jetzt möglicherweise unvollständig.")
                        : QStringLiteral(
                              "Damit die vorhandene Datei ihren Besitzer, ihre Rechte, ihre Attribute und "
                              "alle ihre Namen behält, wurde sie direkt überschrieben; sie ist jetzt "
                              "möglicherweise unvollständig.");
            break;
        case SaveFailure::InPlace::FolderTakesNoFile:
            consequence = several
                              ? QStringLiteral(
                                    "Da sich in diesem Ordner keine neue Datei anlegen lässt, wurden die "
                                    "vorhandenen Dateien direkt überschrieben; sie sind jetzt möglicherweise "
                                    "unvollständig.")
                              : QStringLiteral(
                                    "Da sich in diesem Ordner keine neue Datei anlegen lässt, wurde die "
                                    "vorhandene Datei direkt überschrieben; sie ist jetzt möglicherweise "
                                    "unvollständig.");
            break;
        case SaveFailure::InPlace::CannotBeReplaced:
            consequence =
                several ? QStringLiteral(
                              "Da das System die vorhandenen Dateien nicht durch neue ersetzen lässt, "
                              "wurden sie direkt überschrieben; sie sind jetzt möglicherweise "
                              "unvollständig.")
                        : QStringLiteral(
                              "Da das System die vorhandene Datei nicht durch eine neue ersetzen lässt, "
                              "wurde sie direkt überschrieben; sie ist jetzt möglicherweise "
                              "unvollständig.");
            break;
    }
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
