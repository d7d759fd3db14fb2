/*
 * Wraps the Linux calls a save makes on descriptors: writing every byte at fixed offsets, and
 * carrying extended attributes, chattr flags and the quota project over to a replacement file. It
 * also creates an unnamed O_TMPFILE file and links it into a folder, and checks file size limits,
 * folder sync, append-only folders, copy-on-write disks and free space. Failures come back as
 * false, nullopt or an errno value, with errno left as the failing call set it.
 */
#include "fd.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

namespace kbx {

namespace {

// What read(buffer, size) gives: it is asked for the size first (a null buffer),
// then again while what it reads grew meanwhile (ERANGE). Nothing on failure.
template <typename Read>
std::optional<QByteArray> readSized(Read read) {
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return std::nullopt;
        QByteArray bytes(size, '\0');
        const ssize_t n = read(bytes.data(), bytes.size());
        // left(n) trims the buffer when the data shrank between the two calls.
        if (n >= 0) return bytes.left(n);
        if (errno != ERANGE) return std::nullopt;
    }
}

}  // namespace

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeFromStart(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // pwrite at offset done writes from the file's start whatever the descriptor's position
        // is, and leaves that position unchanged.
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                   static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes would repeat forever, so it is reported as a full disk and
            // errno explains the false.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

std::optional<Attributes> attributesOf(int fd) {
    const std::optional<QByteArray> names =
        readSized([fd](char* buffer, size_t size) { return ::flistxattr(fd, buffer, size); });
    // A file system without extended attributes counts as having none, so the result is an empty
    // map rather than a failure.
    if (!names) return errno == ENOTSUP ? std::optional<Attributes>(Attributes{}) : std::nullopt;
    Attributes attributes;
    // flistxattr ends each name with a NUL, so splitting leaves an empty last piece, which is
    // skipped.
    for (const QByteArray& name : names->split('\0')) {
        if (name.isEmpty()) continue;
        const std::optional<QByteArray> value = readSized([fd, &name](char* buffer, size_t size) {
            return ::fgetxattr(fd, name.constData(), buffer, size);
        });
        if (!value) return std::nullopt;
        attributes.insert(name, *value);
    }
    return attributes;
}

bool takeAttributes(int copy, const Attributes& wanted) {
    const std::optional<Attributes> own = attributesOf(copy);
    if (!own) return false;
    // Attributes the copy has that the original lacks are removed first. Then each wanted one is
    // set with flags 0, which creates it or replaces a value of the same name.
    for (auto it = own->cbegin(); it != own->cend(); ++it)
        if (!wanted.contains(it.key()) && ::fremovexattr(copy, it.key().constData()) != 0) return false;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        if (::fsetxattr(copy, it.key().constData(), it.value().constData(), it.value().size(), 0) != 0)
            return false;
    return true;
}

namespace {

// The flags a user sets: the others are the file system's own account of the file.
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                           FS_DAX_FL | FS_PROJINHERIT_FL;

}  // namespace

InodeFlags inodeFlagsOf(int fd) {
    InodeFlags of;
    int flags = 0;
    // Only user-settable bits are kept, so two files compare equal whatever the file system marks
    // itself. A failed ioctl leaves 0, the same as a file system with no flags.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) of.flags = flags & kKeptFlags;
    fsxattr attributes{};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0) of.project = attributes.fsx_projid;
    return of;
}

bool takeInodeFlags(int copy, const InodeFlags& wanted) {
    const InodeFlags own = inodeFlagsOf(copy);
    // Comparing first means a file system that refuses FS_IOC_SETFLAGS does not fail the copy when
    // nothing has to change.
    if (own.flags != wanted.flags) {
        int flags = 0;
        if (::ioctl(copy, FS_IOC_GETFLAGS, &flags) != 0) return false;
        // Bits outside kKeptFlags are taken from the copy's own value, so only user bits change.
        // For example, a copy with extents and noatime that should have nodump ends with extents
        // and nodump.
        flags = (flags & ~kKeptFlags) | wanted.flags;
        if (::ioctl(copy, FS_IOC_SETFLAGS, &flags) != 0) return false;
    }
    if (own.project != wanted.project) {
        fsxattr attributes{};
        // Reading before writing keeps the other fsxattr fields as they are.
        if (::ioctl(copy, FS_IOC_FSGETXATTR, &attributes) != 0) return false;
        attributes.fsx_projid = wanted.project;
        if (::ioctl(copy, FS_IOC_FSSETXATTR, &attributes) != 0) return false;
    }
    return true;
}

Fd openUnnamed(int folder, mode_t mode) {
    return Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode));
}

int nameUnnamed(int fd, int folder, const QByteArray& name) {
    if (::linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Only the credentials that made the file, or those that may read any file,
    // name it by its descriptor; any other goes through /proc.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, proc.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    // ENOENT while /proc is absent means neither route exists; ENOENT with /proc present is passed
    // on as an ordinary error.
    return error == ENOENT && ::access("/proc/self/fd", F_OK) != 0 ? kNoWayToName : error;
}

bool withinSizeLimit(qsizetype size) {
    rlimit limit{};
    // A limit that cannot be read allows any size.
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(size) <= limit.rlim_cur;
}

Fd openForSync(int folder) {
    return Fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int syncFolder(const Fd& folder, int file) {
    // Without a readable folder, syncfs flushes the whole file system that holds the file.
    if (!folder.valid()) return ::syncfs(file) == 0 ? 0 : errno;
    if (::fsync(folder.get()) == 0) return 0;
    // A file system that cannot sync a folder on its own keeps its entries with the files.
    return errno == EINVAL ? 0 : errno;
}

bool keepsEntries(int folder, const Fd& readable) {
    constexpr quint64 kKeeping = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx seen {};
    // statx decides only when it reports support for both attributes. Otherwise the inode flags
    // read through the readable descriptor decide, and without that descriptor the answer is
    // false.
    if (::statx(folder, "", AT_EMPTY_PATH, 0, &seen) == 0 &&
        (seen.stx_attributes_mask & kKeeping) == kKeeping)
        return (seen.stx_attributes & kKeeping) != 0;
    int flags = 0;
    return readable.valid() && ::ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool onCopyOnWriteDisk(int fd) {
    constexpr unsigned long kBtrfs = 0x9123683e;
    constexpr unsigned long kZfs = 0x2fc12fc1;
    constexpr unsigned long kBcachefs = 0xca451a4e;
    struct statfs disk {};
    if (::fstatfs(fd, &disk) != 0) return false;
    const auto type = static_cast<unsigned long>(disk.f_type);
    return type == kBtrfs || type == kZfs || type == kBcachefs;
}

bool roomFor(int fd, qsizetype size) {
    struct statvfs disk {};
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize. A failed fstatvfs
    // reports no room.
    return ::fstatvfs(fd, &disk) == 0 && static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize >=
                                             static_cast<unsigned long long>(size);
}

}  // namespace kbx
