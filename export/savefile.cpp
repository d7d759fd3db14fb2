#include "savefile.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fd.h"
#include "platform/syserror.h"

// One save, told from the top: the name is resolved as the system resolves it;
// then a new file is made, or an existing file is replaced by a copy, or it is
// written in place.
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

// The new bytes are in the file; error, if any, tells why its folder could not be synced.
SaveFailure savedAllTheSame(const QString& path, int error) {
    SaveFailure failure = failed(path, error);
    failure.saved = true;
    return failure;
}

// Where a save writes: a folder, opened once, and a name in it, in the system's
// own bytes. Every step from there is relative to the folder and follows no link.
struct Place {
    Fd folder;
    QByteArray name;
};

int locate(const QByteArray& path, Place& place, struct stat& entry, bool& exists);
std::optional<SaveFailure> writeNew(const QString& path, const QByteArray& native, const Place& place,
                                    const QByteArray& bytes);
std::optional<SaveFailure> replace(const QString& path, const Place& place, const struct stat& firstLook,
                                   const QByteArray& bytes);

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
    struct stat firstLook {};
    errno = 0;
    const bool exists = ::stat(native.constData(), &firstLook) == 0;
    const int answer = exists ? 0 : errno;
    if (exists && S_ISDIR(firstLook.st_mode)) return failed(path, EISDIR);
    if (exists && !S_ISREG(firstLook.st_mode)) return failed(path, platform::kNotRegularFile);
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

    // Where the system found its way a moment ago, or found only that the name is
    // not there, any other answer now is a change meanwhile. What the way leads to
    // is looked at again where it is opened or named.
    if (const int error = locate(native, place, entry, entryExists))
        return failed(path, exists || error != ENOENT ? platform::kChangedMeanwhile : error);
    // Nothing is begun that the file size limit would stop midway.
    if (!withinSizeLimit(bytes.size())) return failed(path, EFBIG);
    reach(SaveStep::Located);
    return exists ? replace(path, place, firstLook, bytes) : writeNew(path, native, place, bytes);
}

namespace {

// ---------------------------------------------------------------------------
// Resolving the name

// A path's folder and its last name, split as the system splits it: "a/b" is b
// in a, "b" is b in ".", "/b" is b in "/".
std::pair<QByteArray, QByteArray> split(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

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
        // A link's target is shorter than PATH_MAX.
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(place.folder.get(), name.constData(), target.data(), target.size());
        if (n < 0) return errno;
        if (n == 0) return ENOENT;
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

// Whether the name in the place's folder leads to this file, itself no link.
bool leadsTo(const Place& place, const QByteArray& name, const struct stat& file) {
    struct stat named {};
    return ::fstatat(place.folder.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(named, file);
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

// ---------------------------------------------------------------------------
// A new file

// Whether the system still finds no file for the name, and the name still leads
// into the folder the save found at the start.
bool stillFree(const QByteArray& native, const Place& place) {
    struct stat there {};
    if (::stat(native.constData(), &there) == 0 || errno != ENOENT) return false;
    Place again;
    struct stat entry {};
    bool exists = true;
    struct stat was {};
    struct stat is {};
    return locate(native, again, entry, exists) == 0 && !exists && again.name == place.name &&
           ::fstat(place.folder.get(), &was) == 0 && ::fstat(again.folder.get(), &is) == 0 &&
           sameFile(was, is);
}

// The new file has its name. The system itself, by its own rules, must lead the
// chosen name to it; a file made under its name gets its bytes now. Whatever
// fails, the file goes again, so that the name leads nowhere, as before.
std::optional<SaveFailure> placeNew(const QString& path, const QByteArray& native, const Place& place,
                                    const Fd& folder, Fd file, const QByteArray* bytesStillToWrite) {
    struct stat made {};
    if (::fstat(file.get(), &made) != 0) return failed(path, errno);
    std::optional<SaveFailure> failure;
    struct stat opened {};
    if (::stat(native.constData(), &opened) != 0 || !sameFile(opened, made)) {
        failure = failed(path, platform::kChangedMeanwhile);
    } else if (bytesStillToWrite) {
        reach(SaveStep::Writing, file.get());
        if (!writeFromStart(file.get(), *bytesStillToWrite) || ::fsync(file.get()) != 0)
            failure = failed(path, errno);
    }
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

// Makes the new file where the system put the name. It is written without a
// name and takes the name only when it is complete, so that a save that fails or
// is stopped leaves nothing. Where it cannot be made or named so (the file system
// or the system does not, or the name is taken by now), it is made under its
// name, which tells why not, and removed again if anything fails.
std::optional<SaveFailure> writeNew(const QString& path, const QByteArray& native, const Place& place,
                                    const QByteArray& bytes) {
    const Fd folder = openForSync(place.folder.get());
    if (Fd file = openUnnamed(place.folder.get(), 0666); file.valid()) {
        reach(SaveStep::Writing, file.get());
        if (!writeFromStart(file.get(), bytes) || ::fsync(file.get()) != 0) return failed(path, errno);
        if (!stillFree(native, place)) return failed(path, platform::kChangedMeanwhile);
        reach(SaveStep::Naming, file.get());
        if (nameUnnamed(file.get(), place.folder.get(), place.name) == 0)
            return placeNew(path, native, place, folder, std::move(file), nullptr);
    }
    // Made under its name: where the name is taken by now, it says so.
    if (!stillFree(native, place)) return failed(path, platform::kChangedMeanwhile);
    reach(SaveStep::Naming);
    Fd file(::openat(place.folder.get(), place.name.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.valid()) return failed(path, errno == EEXIST ? platform::kChangedMeanwhile : errno);
    return placeNew(path, native, place, folder, std::move(file), &bytes);
}

// ---------------------------------------------------------------------------
// An existing file

// Whether two looks at a file saw it alike: the same file with the same mode,
// owner, group, number of names, size and modification time, and, unless it is
// left out, change time, which any other change of the file moves (though on some
// disks and kernels only by a whole second or clock tick, hence the others).
bool unchanged(const struct stat& now, const struct stat& then, bool changeTime = true) {
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return sameFile(now, then) && now.st_mode == then.st_mode && now.st_uid == then.st_uid &&
           now.st_gid == then.st_gid && now.st_nlink == then.st_nlink && now.st_size == then.st_size &&
           same(now.st_mtim, then.st_mtim) && (!changeTime || same(now.st_ctim, then.st_ctim));
}

// Whether the folder is shared like /tmp (sticky and writable by others) and the
// file belongs neither to this user nor to the folder's owner. Its owner could
// read what is written there, and may have set the file up for that, so the
// system refuses the shell's ">" there (protected_regular), for root too.
bool someoneElsesInASharedFolder(const Place& place, const struct stat& file) {
    struct stat folder {};
    return ::fstat(place.folder.get(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
           (folder.st_mode & S_IWOTH) != 0 && file.st_uid != ::geteuid() && file.st_uid != folder.st_uid;
}

std::optional<SaveFailure> writeInPlace(const QString& path, const Place& place, int fd,
                                        const struct stat& opened, const QByteArray& bytes, InPlace why);

// What became of a replace by a copy.
struct Replaced {
    bool done = false;
    int error = 0;                  // why not, unless it is to be written in place
    InPlace inPlace = InPlace::No;  // when it is to be written in place instead
    bool otherWay = false;          // when this process cannot name a copy made without a name
    int notSynced = 0;              // when done: why its folder could not be synced
};

Replaced replaceByCopy(const Place& place, int old, const struct stat& opened, const QByteArray& bytes,
                       const Fd& folder, bool unnamed, QString& leftBehind);

// Writes the existing file found at the start, if the system lets this user write it.
std::optional<SaveFailure> replace(const QString& path, const Place& place, const struct stat& firstLook,
                                   const QByteArray& bytes) {
    if (someoneElsesInASharedFolder(place, firstLook)) return failed(path, EACCES);
    // Asked of the system for the file itself, as the shell's ">" asks: it is
    // opened for writing, its ACL and this user's rights counted as the system
    // counts them; a link put at its name meanwhile is not followed, and a FIFO put
    // there does not make the save wait.
    Fd old(::openat(place.folder.get(), place.name.constData(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!old.valid()) {
        const int error = errno;
        return failed(path, leadsTo(place, place.name, firstLook) ? error : platform::kChangedMeanwhile);
    }
    // From here the file as it was is the file as opened: opening it for writing may
    // move its change time (an overlay copies it up then), and nothing else.
    struct stat opened {};
    if (::fstat(old.get(), &opened) != 0) return failed(path, errno);
    if (!unchanged(opened, firstLook, false)) return failed(path, platform::kChangedMeanwhile);
    const Fd folder = openForSync(place.folder.get());

    InPlace why = InPlace::No;
    QString leftBehind;
    if (opened.st_nlink > 1) {
        // A copy would take the file away from its other names.
        why = InPlace::KeepsOwnerAndNames;
    } else if (keepsEntries(place.folder.get(), folder)) {
        why = InPlace::FolderKeepsEntries;
    } else {
        Replaced replaced = replaceByCopy(place, old.get(), opened, bytes, folder, true, leftBehind);
        if (replaced.otherWay)
            replaced = replaceByCopy(place, old.get(), opened, bytes, folder, false, leftBehind);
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
    std::optional<SaveFailure> failure = writeInPlace(path, place, old.get(), opened, bytes, why);
    if (!failure && !old.close()) failure = failed(path, errno, why);
    if (!leftBehind.isEmpty()) {
        if (!failure) failure = savedAllTheSame(path, 0);
        failure->leftBehind = leftBehind;
    }
    return failure;
}

// A name for a copy beside the file, short so that any name the folder takes
// leaves room for it, and hidden.
QByteArray copyName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = QByteArrayLiteral(".kbx-");
    for (int i = 0; i < 8; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return name;
}

// A copy under a name of its own from the start, where the system makes or names
// no file without a name; only its owner may use it until it takes the old file's
// place. errno tells why not.
Fd makeNamedCopy(int folder, QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = copyName();
        Fd copy(::openat(folder, name.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (copy.valid() || errno != EEXIST) return copy;
    }
    return Fd();
}

// Gives a complete copy made without a name a name of its own beside the file.
// 0, the system's error number, or kNoWayToName.
int nameCopy(int copy, int folder, QByteArray& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = copyName();
        const int error = nameUnnamed(copy, folder, name);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// A folder that takes no new file, whatever the cause the system gives.
bool takesNoFile(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == EDQUOT || error == ENOSPC;
}

// Puts a copy with the new bytes and everything else of the old file, open as
// old and as it was when opened, in its place. The copy is made without a name
// (unnamed), or where the system cannot, under a name of its own; it takes its
// hidden name only after the last look at the old file, right before it takes the
// old file's place, so that a save that is stopped leaves no copy behind.
Replaced replaceByCopy(const Place& place, int old, const struct stat& opened, const QByteArray& bytes,
                       const Fd& folder, bool unnamed, QString& leftBehind) {
    // What the copy must take, read before anything is made.
    const std::optional<Attributes> attributes = attributesOf(old);
    const InodeFlags flags = inodeFlagsOf(old);
    if (!attributes) return {false, 0, InPlace::KeepsOwnerAndNames};

    QByteArray name;
    Fd copy = unnamed ? openUnnamed(place.folder.get(), 0600) : Fd();
    // Where none can be made without a name, one under a name tells why not.
    unnamed = copy.valid();
    if (!unnamed) copy = makeNamedCopy(place.folder.get(), name);
    if (!copy.valid())
        return takesNoFile(errno) ? Replaced{false, 0, InPlace::FolderTakesNoFile} : Replaced{false, errno};
    struct stat made {};
    if (::fstat(copy.get(), &made) != 0) return {false, errno};
    bool placed = false;
    const auto discard = qScopeGuard([&] {
        if (!placed && !name.isEmpty()) leftBehind = removeMade(place.folder.get(), name, made);
    });
    // The inode flags before the first byte (a file system may take one only while
    // the file is empty), owner and group too; the mode after the bytes (a write
    // clears the set-ID bits), the attributes after both (either may clear a file
    // capability).
    if (!takeInodeFlags(copy.get(), flags) || ::fchown(copy.get(), opened.st_uid, opened.st_gid) != 0)
        return {false, 0, InPlace::KeepsOwnerAndNames};
    reach(SaveStep::Writing, copy.get());
    if (!writeFromStart(copy.get(), bytes)) return {false, errno};
    if (!takeAttributes(copy.get(), *attributes) || ::fchmod(copy.get(), opened.st_mode & 07777) != 0)
        return {false, 0, InPlace::KeepsOwnerAndNames};
    // The system may have said yes and done less (a set-group-ID bit it cleared, a
    // flag it let go).
    struct stat complete {};
    if (::fstat(copy.get(), &complete) != 0 || complete.st_uid != opened.st_uid ||
        complete.st_gid != opened.st_gid || (complete.st_mode & 07777) != (opened.st_mode & 07777) ||
        attributesOf(copy.get()) != attributes || inodeFlagsOf(copy.get()) != flags)
        return {false, 0, InPlace::KeepsOwnerAndNames};
    if (::fsync(copy.get()) != 0) return {false, errno};
    reach(SaveStep::Replacing, copy.get());
    // The last look: the old file must still be as it was when opened and its name
    // still lead to it, whatever someone else did to it meanwhile being theirs to
    // keep; and the folder must still let a copy go again.
    struct stat now {};
    if (::fstat(old, &now) != 0 || !unchanged(now, opened) || !leadsTo(place, place.name, opened))
        return {false, platform::kChangedMeanwhile};
    if (keepsEntries(place.folder.get(), folder)) return {false, 0, InPlace::FolderKeepsEntries};
    if (unnamed) {
        QByteArray hidden;
        const int error = nameCopy(copy.get(), place.folder.get(), hidden);
        if (error == kNoWayToName) return {false, 0, InPlace::No, true};
        if (error != 0) return {false, error};
        name = hidden;
    }
    // Someone else's file put at the copy's name does not take the old file's place.
    if (!leadsTo(place, name, made)) return {false, platform::kChangedMeanwhile};
    if (::renameat(place.folder.get(), name.constData(), place.folder.get(), place.name.constData()) != 0) {
        // Only a file the system will not have replaced (one mounted on its own) is
        // written in place: any other failure, a failing disk among them, leaves it.
        return errno == EBUSY ? Replaced{false, 0, InPlace::CannotBeReplaced} : Replaced{false, errno};
    }
    placed = true;
    reach(SaveStep::Placed, copy.get());
    return {true, 0, InPlace::No, false, syncFolder(folder, copy.get())};
}

// ---------------------------------------------------------------------------
// In place

// Whether this process is one for which the system keeps a file's set-ID bits
// when it writes the file (CAP_FSETID).
bool keepsSetIdBits() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_FSETID)) != 0;
}

bool inGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid) != groups.begin() + std::max(n, 0);
}

// The set-ID bits the system clears when this process writes the file: the
// set-user-ID bit, and the set-group-ID bit where the group may execute the file
// or the process is not in its group; none where the process keeps them.
mode_t setIdBitsAWriteClears(const struct stat& file) {
    if (keepsSetIdBits()) return 0;
    mode_t cleared = file.st_mode & S_ISUID;
    if ((file.st_mode & S_ISGID) != 0 && ((file.st_mode & S_IXGRP) != 0 || !inGroup(file.st_gid)))
        cleared |= S_ISGID;
    return cleared;
}

// Writes over the existing file open as fd from its start and cuts it to the new
// length, if it is still as it was when opened. The room for the new bytes is
// reserved first, so that a disk too full for them leaves the file as it was; only
// where the file system cannot reserve room, or a write fails after all, may the
// file be left incomplete, which `why` tells.
std::optional<SaveFailure> writeInPlace(const QString& path, const Place& place, int fd,
                                        const struct stat& opened, const QByteArray& bytes, InPlace why) {
    if (onCopyOnWriteDisk(fd) && !roomFor(fd, bytes.size())) return failed(path, ENOSPC);
    reach(SaveStep::Writing, fd);
    // The last look before the first byte, as before a replace.
    struct stat before {};
    if (::fstat(fd, &before) != 0) return failed(path, errno);
    if (!unchanged(before, opened) || !leadsTo(place, place.name, opened))
        return failed(path, platform::kChangedMeanwhile);
    const mode_t cleared = setIdBitsAWriteClears(opened);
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
    // The set-ID bits the system cleared for the write are set back, by the file's
    // owner, and only while the mode is just that: a mode someone set meanwhile
    // stands. Anyone else's write leaves them cleared, as the system wants.
    struct stat after {};
    if (cleared != 0 && ::fstat(fd, &after) == 0 &&
        (after.st_mode & 07777) == (opened.st_mode & 07777 & ~cleared))
        (void)::fchmod(fd, opened.st_mode & 07777);
    return std::nullopt;
}

}  // namespace

}  // namespace kbx
