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
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fd.h"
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
    SaveFailure failure;
    failure.path = path;
    failure.error = errorNumber;
    failure.inPlace = inPlace;
    return failure;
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

// Whether the file is as it was when the save began: the same file, with the same
// mode, owner, group and change time (which any other change of it moves on).
bool unchanged(const struct stat& now, const struct stat& then) {
    return sameFile(now, then) && now.st_mode == then.st_mode && now.st_uid == then.st_uid &&
           now.st_gid == then.st_gid && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

// Writes over the existing file open as fd from its start and cuts it to the new
// length. The room for the new bytes is reserved first, so that a disk too full
// for them leaves the file as it was; only where the file system cannot reserve
// room, or a write fails after all, may the file be left incomplete, which `why`
// tells.
std::optional<SaveFailure> writeInPlace(const QString& path, int fd, const QByteArray& bytes, InPlace why) {
    if (onCopyOnWriteDisk(fd) && !roomFor(fd, bytes.size())) return failed(path, ENOSPC);
    reach(SaveStep::Writing, fd);
    struct stat before {};
    if (::fstat(fd, &before) != 0) return failed(path, errno);
    if (!bytes.isEmpty() && ::fallocate(fd, 0, 0, bytes.size()) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        const int error = errno;
        // A file system may have grown the file by part of the room before it gave up.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && now.st_size != before.st_size && ::ftruncate(fd, before.st_size) != 0)
            return failed(path, error, why);
        return failed(path, error);
    }
    if (!writeFromStart(fd, bytes) || ::ftruncate(fd, bytes.size()) != 0 || ::fsync(fd) != 0)
        return failed(path, errno, why);
    reach(SaveStep::WrittenInPlace, fd);
    // A write clears the set-ID bits of a file. Its owner sets back those the write
    // cleared, and only those: whatever else changed meanwhile stays. Anyone else's
    // write leaves them cleared, as the system wants, and this fails.
    struct stat after {};
    if (::fstat(fd, &after) == 0) {
        const mode_t cleared = before.st_mode & ~after.st_mode & (S_ISUID | S_ISGID);
        if (cleared != 0) (void)::fchmod(fd, (after.st_mode & 07777) | cleared);
    }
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

// Removes the file that the save made at name in the folder, if it is still
// there; its name when it cannot be removed, which the user is then told.
QString removeMade(int folder, const QByteArray& name, const struct stat& made) {
    struct stat now {};
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, made) ||
        ::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT)
        return {};
    return QFile::decodeName(name);
}

// What became of a replace by a copy.
struct Replaced {
    bool done = false;
    int error = 0;                  // why not, unless it is to be written in place
    InPlace inPlace = InPlace::No;  // when it is to be written in place instead
    int notSynced = 0;              // when done: why its folder could not be synced
};

// Puts a copy with the new bytes and everything else of the old file, open as
// old and found at the start, in its place.
Replaced replaceByCopy(const Place& place, int old, const struct stat& found, const QByteArray& bytes,
                       const Fd& folder, QString& leftBehind) {
    // What the copy must take, read before anything is made.
    const std::optional<Attributes> attributes = attributesOf(old);
    if (!attributes) return {false, 0, InPlace::KeepsOwnerAndNames};

    QByteArray copyName;
    Fd copy = makeCopy(place.folder.get(), copyName);
    if (!copy.valid()) {
        // A folder that takes no new file, whatever the cause the system gives.
        switch (errno) {
            case EACCES:
            case EPERM:
            case EROFS:
            case EDQUOT:
            case ENOSPC:
                return {false, 0, InPlace::FolderTakesNoFile};
            default:
                return {false, errno};
        }
    }
    struct stat made {};
    if (::fstat(copy.get(), &made) != 0) return {false, errno};
    bool placed = false;
    const auto discard = qScopeGuard([&] {
        if (!placed) leftBehind = removeMade(place.folder.get(), copyName, made);
    });
    // Owner and group first, the mode after the bytes (a write clears the set-ID
    // bits), the attributes after both (either may clear a file capability).
    if (::fchown(copy.get(), found.st_uid, found.st_gid) != 0) return {false, 0, InPlace::KeepsOwnerAndNames};
    reach(SaveStep::Writing, copy.get());
    if (!writeFromStart(copy.get(), bytes)) return {false, errno};
    if (!takeAttributes(copy.get(), *attributes) || ::fchmod(copy.get(), found.st_mode & 07777) != 0)
        return {false, 0, InPlace::KeepsOwnerAndNames};
    // The system may have said yes and done less (a set-group-ID bit it cleared).
    struct stat complete {};
    if (::fstat(copy.get(), &complete) != 0 || complete.st_uid != found.st_uid ||
        complete.st_gid != found.st_gid || (complete.st_mode & 07777) != (found.st_mode & 07777) ||
        attributesOf(copy.get()) != attributes)
        return {false, 0, InPlace::KeepsOwnerAndNames};
    if (::fsync(copy.get()) != 0) return {false, errno};
    reach(SaveStep::Replacing, copy.get());
    // The old file must still be as it was at the start, and its name still lead to
    // it: whatever someone else did to it meanwhile is theirs to keep.
    struct stat now {};
    struct stat named {};
    if (::fstat(old, &now) != 0 || !unchanged(now, found) ||
        ::fstatat(place.folder.get(), place.name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(named, found))
        return {false, platform::kChangedMeanwhile};
    if (::renameat(place.folder.get(), copyName.constData(), place.folder.get(), place.name.constData()) != 0)
        return {false, 0, InPlace::CannotBeReplaced};
    placed = true;
    reach(SaveStep::Placed, copy.get());
    return {true, 0, InPlace::No, syncFolder(folder, copy.get())};
}

// The new bytes are in the file; error, if any, tells why its folder could not be synced.
SaveFailure savedAllTheSame(const QString& path, int error) {
    SaveFailure failure = failed(path, error);
    failure.saved = true;
    return failure;
}

// Writes the existing file found at the start, if the system lets this user write it.
std::optional<SaveFailure> replace(const QString& path, const Place& place, const struct stat& found,
                                   const QByteArray& bytes) {
    // Asked of the system for the file itself, as the shell's ">" asks: it is
    // opened for writing, its ACL and this user's rights counted as the system
    // counts them, and a link put at its name meanwhile not followed.
    Fd old(::openat(place.folder.get(), place.name.constData(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!old.valid()) return failed(path, errno == ELOOP ? platform::kChangedMeanwhile : errno);
    struct stat opened {};
    if (::fstat(old.get(), &opened) != 0) return failed(path, errno);
    if (!sameFile(opened, found)) return failed(path, platform::kChangedMeanwhile);
    const Fd folder = openForSync(place.folder.get());

    InPlace why = InPlace::No;
    QString leftBehind;
    if (found.st_nlink > 1) {
        // A copy would take the file away from its other names.
        why = InPlace::KeepsOwnerAndNames;
    } else if (keepsEntries(place.folder.get(), folder)) {
        why = InPlace::FolderKeepsEntries;
    } else {
        const Replaced replaced = replaceByCopy(place, old.get(), found, bytes, folder, leftBehind);
        if (replaced.done) {
            if (replaced.notSynced != 0) return savedAllTheSame(path, replaced.notSynced);
            return std::nullopt;
        }
        if (replaced.inPlace == InPlace::No) {
            SaveFailure failure = failed(path, replaced.error);
            failure.leftBehind = leftBehind;
            return failure;
        }
        why = replaced.inPlace;
    }
    std::optional<SaveFailure> failure = writeInPlace(path, old.get(), bytes, why);
    if (!failure && !old.close()) failure = failed(path, errno, why);
    if (!leftBehind.isEmpty()) {
        if (!failure) failure = savedAllTheSame(path, 0);
        failure->leftBehind = leftBehind;
    }
    return failure;
}

// Makes the new file where the system put the name and writes it; removes it
// again if anything fails, so that the name leads nowhere, as before.
std::optional<SaveFailure> writeNew(const QString& path, const QByteArray& native, const Place& place,
                                    const QByteArray& bytes) {
    const Fd folder = openForSync(place.folder.get());
    // Asked again right before the file is made: the system must still find no
    // file for the name. A link put there meanwhile that it would not follow, or a
    // file made meanwhile, is someone else's.
    struct stat there {};
    if (::stat(native.constData(), &there) == 0 || errno != ENOENT)
        return failed(path, platform::kChangedMeanwhile);
    Fd file(::openat(place.folder.get(), place.name.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.valid()) return failed(path, errno == EEXIST ? platform::kChangedMeanwhile : errno);
    struct stat made {};
    if (::fstat(file.get(), &made) != 0) return failed(path, errno);
    const auto fill = [&]() -> std::optional<SaveFailure> {
        // The system itself, by its own rules, must lead the chosen name to this very file.
        struct stat opened {};
        if (::stat(native.constData(), &opened) != 0 || !sameFile(opened, made))
            return failed(path, platform::kChangedMeanwhile);
        reach(SaveStep::Writing, file.get());
        if (!writeFromStart(file.get(), bytes) || ::fsync(file.get()) != 0) return failed(path, errno);
        return std::nullopt;
    };
    std::optional<SaveFailure> failure = fill();
    int notSynced = 0;
    if (!failure) {
        reach(SaveStep::Placed, file.get());
        notSynced = syncFolder(folder, file.get());
        if (!file.close()) failure = failed(path, errno);
    }
    if (failure) {
        failure->leftBehind = removeMade(place.folder.get(), place.name, made);
        return failure;
    }
    if (notSynced != 0) return savedAllTheSame(path, notSynced);
    return std::nullopt;
}

}  // namespace

void setSaveObserverForTests(std::function<void(SaveStep, int)> observer) {
    kbx::observer() = std::move(observer);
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
    const int answer = exists ? 0 : errno;
    if (exists && S_ISDIR(found.st_mode)) return failed(path, EISDIR);
    if (exists && !S_ISREG(found.st_mode)) return failed(path, platform::kNotRegularFile);
    Place place;
    struct stat entry {};
    bool entryExists = false;
    if (!exists && answer != ENOENT) {
        // The system says "loop" also for a link it does not follow at all (a mount
        // without links); there the links themselves lead somewhere.
        if (answer == ELOOP && locate(native, place, entry, entryExists) == 0)
            return failed(path, platform::kLinkNotFollowed);
        return failed(path, answer);
    }
    reach(SaveStep::Resolved);

    // Where the system found its way a moment ago, another way now is a change meanwhile.
    if (const int error = locate(native, place, entry, entryExists))
        return failed(path, exists || error == ELOOP ? platform::kChangedMeanwhile : error);
    if (exists != entryExists || (exists && (!S_ISREG(entry.st_mode) || !sameFile(entry, found))))
        return failed(path, platform::kChangedMeanwhile);
    // Nothing is begun that the file size limit would stop midway.
    if (!withinSizeLimit(bytes.size())) return failed(path, EFBIG);
    return exists ? replace(path, place, found, bytes) : writeNew(path, native, place, bytes);
}

}  // namespace kbx
