#pragma once
// What a save does through file descriptors: the descriptor itself, the bytes,
// the attributes of a file, the flags of its folder, the room on its disk and
// the sync of its folder.
#include <QByteArray>
#include <QMap>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace kbx {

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

bool sameFile(const struct stat& a, const struct stat& b);

// Every byte, from the file's start; false with errno set when the system takes no more.
bool writeFromStart(int fd, const QByteArray& bytes);

// Extended attributes by name, an ACL among them.
using Attributes = QMap<QByteArray, QByteArray>;

// The extended attributes of the file open as fd; nothing when they cannot all be read.
std::optional<Attributes> attributesOf(int fd);

// Gives the copy exactly these attributes: those it got of its folder go, the old
// file's come. False when the system does not let it have them all.
bool takeAttributes(int copy, const Attributes& wanted);

// The inode flags of a file that chattr sets and its quota project: a copy that
// takes the file's place must have them too.
struct InodeFlags {
    int flags = 0;
    quint32 project = 0;
    bool operator==(const InodeFlags&) const = default;
};

// Those of the file open as fd; none where its file system keeps none.
InodeFlags inodeFlagsOf(int fd);

// Gives the copy these flags and this project, before its first byte: a file
// system may take a flag only while a file is empty. False where the system refuses.
bool takeInodeFlags(int copy, const InodeFlags& wanted);

// A new file in folder without a name, for writing, with mode (less the umask and
// as the folder's default ACL wants); nothing where it cannot be made, also where
// the file system or the system makes no such file.
Fd openUnnamed(int folder, mode_t mode);

// Where the system names no file made without a name.
constexpr int kNoWayToName = -1;

// Gives the file made without a name, open as fd, the name in folder, where no
// entry has it. 0, the system's error number, or kNoWayToName where this process
// cannot name it.
int nameUnnamed(int fd, int folder, const QByteArray& name);

// Whether the process may make a file of this size: past its file size limit
// the system would stop a write midway.
bool withinSizeLimit(qsizetype size);

// The folder open as folder (O_PATH), opened for reading so that its entries can
// be synced; nothing where this user may not read it.
Fd openForSync(int folder);

// Makes a name just given to the file as lasting as its bytes: its folder is
// synced, or, where the folder cannot be read, the file system the file is on.
// 0, or the system's error number.
int syncFolder(const Fd& folder, int file);

// Whether the folder (O_PATH, and readable where it could be opened so) lets no
// entry go (append-only or immutable), so that a file made in it could not be
// removed again. Where the system cannot tell, it lets them go.
bool keepsEntries(int folder, const Fd& readable);

// Whether the file lies on a copy-on-write file system, where every block written
// anew needs a free one, also over the file's own: reserving room over the old
// length reserves nothing there.
bool onCopyOnWriteDisk(int fd);

// Whether the disk of the file has this much room free.
bool roomFor(int fd, qsizetype size);

}  // namespace kbx
