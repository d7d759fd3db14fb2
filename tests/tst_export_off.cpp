#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "export/appletfiles.h"
#include "export/module1export.h"
#include "export/offwriter.h"
#include "export/savefile.h"
#include "model/module1.h"
#include "platform/resources.h"
#include "platform/startup.h"
#include "platform/syserror.h"
#include "reachablefolder.h"
#include "tst_export_support.h"

namespace {

const QString kTooLarge = QStringLiteral("Die Datei würde größer, als das System erlaubt.");
const QString kNoRight = QStringLiteral("Sie haben keine Berechtigung, hier zu schreiben.");
const QString kChanged =
    QStringLiteral("Die Datei wurde während des Speicherns von anderer Seite verändert.");
const QString kDiskError = QStringLiteral("Der Datenträger meldet einen Fehler beim Lesen oder Schreiben.");
constexpr QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kOrdinaryFolder = kReadOnlyFolder | QFile::WriteOwner;

enum Situation { FolderMissing, NameIsAFolder, FolderWithoutWriteRights, TooLarge, NameTooLong };

// Where a file written in place lies: room enough, a size limit below the new
// content, a full disk, a file system that cannot reserve room, a copy-on-write
// file system (where an overwrite needs new room) nearly full or with room.
enum Disk {
    RoomyDisk,
    FileSizeLimited,
    FullDisk,
    NoReservations,
    FullCopyOnWriteDisk,
    RoomyCopyOnWriteDisk,
    NoReservationsSizeLimited,  // a limit lowered while saving: the write itself fails midway
    NearlyFullExt4Disk,         // where a reservation that fails has grown the file by part of it
    FullDiskRoomInTheFile,      // full, but the old file is longer than the new content
};

// What is saved through a FUSE file system, and what another program does there meanwhile.
enum FuseCase {
    FuseReplaced,
    FuseCopysNameTaken,
    FuseFolderAppendOnly,
    FuseNewFile,
    FuseNewFilesNameTaken,
    FuseNewFilesFolderSwapped,
};

// Why a file is written in place.
enum InPlaceReason { ReadOnlyFolder, SecondName, FolderKeepingEntries };

// What another process does while a file is saved.
enum Meddling {
    ModeChanged,
    OwnerChanged,
    ContentChanged,
    GrownTimeKept,      // longer, its modification time set back
    RewrittenSameSize,  // as long as before, its modification time a second later
    NameAdded,
    AttributeSet,  // only its change time moves
    SwappedForAnother,
    FifoPut,
    LinkPutWhereNoneIsFollowed,
    FilePutAtTheName,
    FolderSwapped,  // the link on the way to the name leads to another folder
    GroupChanged,
    FolderMoved,       // the folder on the way to the name is moved elsewhere
    LoopPut,           // a link to itself put at the name
    LinkPutAtTheName,  // a link to someone else's file put at the name
    MountedOver,       // another file mounted at the name, the file itself untouched
};
const char* const kMeddlingNames[] = {"mode changed",
                                      "owner changed",
                                      "content changed",
                                      "grown, its time set back",
                                      "rewritten as long, a second later",
                                      "another name added",
                                      "an attribute set",
                                      "swapped for another file",
                                      "a FIFO put at the name",
                                      "a link put where none is followed",
                                      "a file put at the name",
                                      "the folder swapped",
                                      "group changed",
                                      "folder moved",
                                      "a link loop put at the name",
                                      "a link to another file put at the name",
                                      "another file mounted at the name"};

// What a save writes: a new file, an existing one replaced by a copy, or one
// with two names written in place.
enum SaveTarget { NewFile, ReplacedFile, FileWithTwoNames };
const char* const kSaveTargetNames[] = {"new file", "replaced file", "file with two names"};

// Stops the file system the file is on as a failing disk would: every write from
// then on fails (EXT4_IOC_SHUTDOWN, without flushing its journal).
bool shutDownDisk(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    quint32 noLogFlush = 2;
    const bool done = ::ioctl(fd, _IOR('X', 125, quint32), &noLogFlush) == 0;
    ::close(fd);
    return done;
}

// The four kinds of save, each through the command the user chooses.
enum SaveKind { OffFile, Page, ClassFile, Picture };
const char* const kSaveKindNames[] = {"OFF file", "page", "class file", "picture"};

// Where a save of this kind writes in the chosen folder: the OFF file cube.off,
// its page cube.htm, one of its class files, or the picture bild.
QString targetOf(int kind) {
    static const QStringList names = {QStringLiteral("cube.off"), QStringLiteral("cube.htm"),
                                      QStringLiteral("Face.class"), QStringLiteral("bild")};
    return names[kind];
}

// Saves as the user does: the OFF file cube.off into the folder, with the page or
// the class files for those kinds, or the picture bild.
void saveInto(int kind, const QDir& folder, ExportUser& user) {
    if (kind == Picture) {
        user.answerSaveDialog(folder.filePath(QStringLiteral("bild")));
        Module1::savepic();
        return;
    }
    user.answerSaveDialog(folder.filePath(QStringLiteral("cube.off")));
    Module1::htmlsave = kind == Page;
    Module1::javasave = kind == ClassFile;
    Module1::saveoff();
    Module1::htmlsave = false;
    Module1::javasave = false;
}

enum NodeKind { Fifo, Socket, CharDevice };

// Makes a FIFO, a socket or (root only) a copy of /dev/null at path; an empty
// text when that worked, otherwise why not.
QString makeNode(int kind, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (kind == Fifo) return ::mkfifo(name.constData(), 0666) == 0 ? QString() : qt_error_string(errno);
    if (kind == CharDevice) {
        if (::geteuid() != 0) return QStringLiteral("a device node needs root");
        if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            return QStringLiteral("mknod refused: ") + qt_error_string(errno);
        return {};
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return qt_error_string(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        ::close(fd);
        return QStringLiteral("path too long for a socket");
    }
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    return bound == 0 ? QString() : qt_error_string(error);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
    return st;
}

// While it lives, the resources folder holds the four class files, each with
// "bytes of " and its name as content.
class ClassFileResources {
public:
    ClassFileResources() {
        for (const char* name : {"Viewer41.class", "Face.class", "Matrix3D.class", "OOGL_OFF.class"})
            writeFile(m_dir.filePath(QLatin1String(name)), QByteArray("bytes of ") + name);
        platform::setResourcesDir(m_dir.path());
    }
    ~ClassFileResources() { platform::setResourcesDir({}); }
    ClassFileResources(const ClassFileResources&) = delete;
    ClassFileResources& operator=(const ClassFileResources&) = delete;

private:
    QTemporaryDir m_dir;
};

// A file's bytes by its name in the system's own bytes, or "<missing>".
QByteArray readBytes(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QByteArrayLiteral("<missing>");
    QByteArray bytes;
    std::array<char, 65536> chunk{};
    ssize_t n = 0;
    while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) bytes.append(chunk.data(), n);
    ::close(fd);
    return n < 0 ? QByteArrayLiteral("<unreadable>") : bytes;
}

bool writeBytes(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Makes what a save of that kind writes in the folder: nothing for a new file;
// x.off with "old model", and for two names y.off too. The path of x.off.
QString makeSaveTarget(const QString& folder, int target) {
    const QByteArray x = QFile::encodeName(folder) + "/x.off";
    if (target != NewFile && !writeBytes(x, "old model")) qFatal("%s cannot be written", x.constData());
    if (target == FileWithTwoNames &&
        ::link(x.constData(), (QFile::encodeName(folder) + "/y.off").constData()) != 0)
        qFatal("no second name for %s", x.constData());
    return QFile::decodeName(x);
}

// The extended attributes of an entry, links not followed; an ACL is one of them.
QMap<QByteArray, QByteArray> attributesOf(const QByteArray& path) {
    QMap<QByteArray, QByteArray> attributes;
    const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
    if (size <= 0) return attributes;
    QByteArray names(size, '\0');
    const ssize_t listed = ::llistxattr(path.constData(), names.data(), names.size());
    for (const QByteArray& name : names.left(std::max<ssize_t>(listed, 0)).split('\0')) {
        if (name.isEmpty()) continue;
        QByteArray value(::lgetxattr(path.constData(), name.constData(), nullptr, 0), '\0');
        if (value.size() > 0) {
            const ssize_t n = ::lgetxattr(path.constData(), name.constData(), value.data(), value.size());
            value = n < 0 ? QByteArrayLiteral("<unreadable>") : value.left(n);
        }
        attributes.insert(name, value);
    }
    return attributes;
}

// One entry of a folder tree as the test sees it, links not followed.
struct Entry {
    char type = '?';  // f file, d folder, l link
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    ino_t inode = 0;     // 0: a file made by the save, not there before
    QByteArray content;  // a file's bytes, a link's target
    QMap<QByteArray, QByteArray> attributes;
    int flags = 0;        // a file's or folder's inode flags that chattr sets
    quint32 project = 0;  // its quota project
};

// The inode flags a user sets with chattr; the others are the file system's own.
constexpr int kChattrFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL |
                             FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL |
                             FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

// Reads the inode flags and the quota project of a file or folder into e.
void readInodeFlags(const QByteArray& path, bool folder, Entry& e) {
    const int fd =
        ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) e.flags = flags & kChattrFlags;
    fsxattr project{};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &project) == 0) e.project = project.fsx_projid;
    ::close(fd);
}

// Adds and removes inode flags of a file or folder, as chattr does; false where
// the file system or the user's rights do not allow it.
bool changeInodeFlags(const QByteArray& path, int add, int remove = 0) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    const int wanted = (flags | add) & ~remove;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (add | remove)) == add;
    ::close(fd);
    return done;
}

// Every entry under root, by its path relative to root in the system's bytes.
QMap<QByteArray, Entry> snapshot(const QByteArray& root, const QByteArray& below = {}) {
    QMap<QByteArray, Entry> entries;
    DIR* const folder = ::opendir((below.isEmpty() ? root : root + '/' + below).constData());
    if (!folder) return entries;
    while (const dirent* d = ::readdir(folder)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..") continue;
        const QByteArray relative = below.isEmpty() ? name : below + '/' + name;
        const QByteArray path = root + '/' + relative;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) continue;
        Entry e{'?',         st.st_mode & 07777, st.st_uid, st.st_gid,
                st.st_nlink, st.st_ino,          {},        attributesOf(path)};
        if (S_ISREG(st.st_mode)) {
            e.type = 'f';
            e.content = readBytes(path);
            readInodeFlags(path, false, e);
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            std::array<char, 4096> target{};
            const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
            e.content = n >= 0 ? QByteArray(target.data(), n) : QByteArray("<unreadable>");
        } else if (S_ISDIR(st.st_mode)) {
            e.type = 'd';
            readInodeFlags(path, true, e);
            entries.insert(snapshot(root, relative));
        }
        entries.insert(relative, e);
    }
    ::closedir(folder);
    return entries;
}

QMap<QByteArray, Entry> snapshot(const QString& root) {
    return snapshot(QFile::encodeName(root));
}

// What a failed save goes through: a file there before, a link to a file not
// there yet, or such a link whose file lies deeper than a path may be long.
enum FailedTarget { OldFile, LinkToNoFile, DeepLinkToNoFile };

// 21 folders of 200 bytes each, one in the other: more than PATH_MAX.
constexpr int kDeepLevels = 21;
const QByteArray kDeepPart(200, 'd');

// Makes link lead, through links "a" and "b" that each go half the way down,
// to "new.off" in root/deep/d…/…/d, which is not there. Every name and link on the
// way is short enough; only the whole path is not.
bool makeDeepLinkToNoFile(const QString& root, const QString& link) {
    int folder = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QByteArray down = "deep";
    for (int level = 0; level <= kDeepLevels && folder >= 0; ++level) {
        const QByteArray name = level == 0 ? QByteArray("deep") : kDeepPart;
        const int next = ::mkdirat(folder, name.constData(), 0755) == 0
                             ? ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        if (level == kDeepLevels / 2) {
            // Half way down: "b" leads the rest of the way.
            QByteArray rest;
            for (int i = level + 1; i <= kDeepLevels; ++i) rest += kDeepPart + '/';
            if (next < 0 || ::symlinkat((rest + "new.off").constData(), next, "b") != 0) {
                ::close(folder);
                if (next >= 0) ::close(next);
                return false;
            }
        }
        if (level > 0 && level <= kDeepLevels / 2) down += '/' + kDeepPart;
        ::close(folder);
        folder = next;
    }
    if (folder < 0) return false;
    ::close(folder);
    const QByteArray base = QFile::encodeName(root) + '/';
    return ::symlink(down.constData(), (base + "a").constData()) == 0 &&
           ::symlink("a/b", QFile::encodeName(link).constData()) == 0;
}

// Removes name in the folder and all below it, however deep, one folder at a time.
void removeTree(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* const folder = ::fdopendir(fd);
        std::vector<QByteArray> names;
        while (const dirent* d = folder ? ::readdir(folder) : nullptr)
            if (qstrcmp(d->d_name, ".") != 0 && qstrcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
        for (const QByteArray& child : names)
            if (::unlinkat(fd, child.constData(), 0) != 0) removeTree(fd, child.constData());
        if (folder)
            ::closedir(folder);
        else
            ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void removeTree(const QString& root, const char* name) {
    const int fd = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    removeTree(fd, name);
    ::close(fd);
}

// Removes everything in root, also names that are not UTF-8, which QTemporaryDir
// cannot remove; root itself stays for its owner to remove.
void emptyTree(const QString& root) {
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<QByteArray> names;
    if (DIR* const folder = ::fdopendir(::dup(fd))) {
        while (const dirent* d = ::readdir(folder))
            if (qstrcmp(d->d_name, ".") != 0 && qstrcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
        ::closedir(folder);
    }
    for (const QByteArray& name : names)
        if (::unlinkat(fd, name.constData(), 0) != 0) removeTree(fd, name.constData());
    ::close(fd);
}

// Sets or clears the append-only flag of a folder ("chattr +a"); needs root and a
// file system that keeps the flag.
bool setAppendOnly(const QByteArray& folder, bool on) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// Every name that appears in a folder while this lives, however briefly; or,
// watching for IN_OPEN, every name in it that is opened.
class FolderWatch {
public:
    explicit FolderWatch(const QByteArray& folder, quint32 events = IN_CREATE | IN_MOVED_TO)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.constData(), events) < 0)
            qFatal("inotify failed on %s", folder.constData());
    }
    ~FolderWatch() { ::close(m_fd); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    QList<QByteArray> appeared() {
        alignas(inotify_event) std::array<char, 65536> buffer{};
        ssize_t n = 0;
        while ((n = ::read(m_fd, buffer.data(), buffer.size())) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0) m_names.append(QByteArray(event->name));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_names;
    }

private:
    int m_fd;
    QList<QByteArray> m_names;
};

// While it lives, the save tells the test where it stands.
class SaveObserver {
public:
    explicit SaveObserver(std::function<void(kbx::SaveStep, int)> observer) {
        kbx::setSaveObserverForTests(std::move(observer));
    }
    ~SaveObserver() { kbx::setSaveObserverForTests({}); }
    SaveObserver(const SaveObserver&) = delete;
    SaveObserver& operator=(const SaveObserver&) = delete;
};

// A file system of the given type made in an image file and mounted at folder
// while this lives. Needs root, a loop device and mkfs of that type; says why not
// where it cannot.
class LoopDisk {
public:
    LoopDisk(const QString& image, const QString& folder, const QString& type, qint64 bytes,
             const QStringList& mkfsOptions = {}, const QString& mountOptions = {})
        : m_image(image), m_folder(folder), m_options(mountOptions) {
        if (::geteuid() != 0) {
            m_problem = QStringLiteral("a loop device needs root");
            return;
        }
        const QString mkfs = QStandardPaths::findExecutable(
            QStringLiteral("mkfs.") + type, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                             QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        if (mkfs.isEmpty()) {
            m_problem = QStringLiteral("mkfs.%1 is not installed").arg(type);
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
            m_problem = QStringLiteral("the image cannot be made");
            return;
        }
        file.close();
        if (!QDir().mkpath(folder) ||
            !run(mkfs, QStringList{QStringLiteral("-q")} + mkfsOptions + QStringList{image}) || !mount())
            return;
        m_mounted = true;
    }
    // Mounts the disk again: what it holds after a failure, as a reboot would find it.
    bool remount() {
        if (!m_mounted) return false;
        m_mounted = ::umount2(QFile::encodeName(m_folder).constData(), 0) == 0 && mount();
        return m_mounted;
    }
    ~LoopDisk() {
        if (m_mounted && ::umount2(QFile::encodeName(m_folder).constData(), 0) != 0)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;
    QString problem() const { return m_problem; }

private:
    bool mount() {
        const QString options =
            m_options.isEmpty() ? QStringLiteral("loop") : QStringLiteral("loop,") + m_options;
        return run(QStringLiteral("mount"), {QStringLiteral("-o"), options, m_image, m_folder});
    }
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            return true;
        m_problem = QStringLiteral("%1 %2 failed: %3")
                        .arg(program, arguments.join(QLatin1Char(' ')),
                             QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    QString m_image;
    QString m_folder;
    QString m_options;
    QString m_problem;
    bool m_mounted = false;
};

// The folder real seen again at folder through FUSE (bindfs), as sshfs and other
// FUSE file systems show theirs: one that makes no unnamed file. Needs root and
// bindfs; says why not where it cannot.
class FuseMirror {
public:
    FuseMirror(const QString& real, const QString& folder) : m_folder(folder) {
        if (::geteuid() != 0) {
            m_problem = QStringLiteral("a FUSE mount needs root");
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty()) {
            m_problem = QStringLiteral("bindfs is not installed");
            return;
        }
        QProcess bindfs;
        bindfs.setProcessChannelMode(QProcess::MergedChannels);
        QDir().mkpath(folder);
        // Files removed while open go at once, as on the disk itself, not hidden till closed.
        bindfs.start(QStringLiteral("bindfs"),
                     {QStringLiteral("-o"), QStringLiteral("hard_remove"), real, folder});
        if (!bindfs.waitForFinished(60000) || bindfs.exitStatus() != QProcess::NormalExit ||
            bindfs.exitCode() != 0) {
            m_problem =
                QStringLiteral("bindfs failed: ") + QString::fromLocal8Bit(bindfs.readAll()).trimmed();
            return;
        }
        m_mounted = true;
    }
    ~FuseMirror() {
        if (m_mounted && ::umount2(QFile::encodeName(m_folder).constData(), 0) != 0)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FuseMirror(const FuseMirror&) = delete;
    FuseMirror& operator=(const FuseMirror&) = delete;
    QString problem() const { return m_problem; }

private:
    QString m_folder;
    QString m_problem;
    bool m_mounted = false;
};

// Waits until the clock of the folder's file system has moved past the file's
// times, so that a change made now moves them, also where the file system keeps
// whole seconds or the kernel counts in clock ticks.
void waitForTheDiskClock(const QByteArray& folder, const QByteArray& file) {
    struct stat then {};
    if (::lstat(file.constData(), &then) != 0) qFatal("%s is not there", file.constData());
    const QByteArray probe = folder + "/.clock";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) qFatal("no probe can be made in %s", folder.constData());
    const auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    for (struct stat now{};; ::usleep(1000)) {
        if (::futimens(fd, nullptr) != 0 || ::fstat(fd, &now) != 0) qFatal("the probe cannot be touched");
        if (later(now.st_ctim, then.st_ctim) && later(now.st_ctim, then.st_mtim)) break;
    }
    ::close(fd);
    ::unlink(probe.constData());
}

// Keeps the files of a snapshot open while it lives, so that the system cannot
// give a file made meanwhile the inode of one that went.
class KeptOpen {
public:
    KeptOpen(const QString& root, const QMap<QByteArray, Entry>& entries) {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.value().type != 'f') continue;
            const QByteArray path = QFile::encodeName(root) + '/' + it.key();
            const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) m_fds.push_back(fd);
        }
    }
    ~KeptOpen() {
        for (const int fd : m_fds) ::close(fd);
    }
    KeptOpen(const KeptOpen&) = delete;
    KeptOpen& operator=(const KeptOpen&) = delete;

private:
    std::vector<int> m_fds;
};

// One line per entry, so that a comparison names what differs. An inode is told
// by the first path that had it in `before`, so the lines show whether a file
// was written in place or replaced by a new one.
QStringList describe(const QMap<QByteArray, Entry>& entries, const QMap<QByteArray, Entry>& before) {
    QMap<ino_t, QByteArray> firstName;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.value().type == 'f' && !firstName.contains(it.value().inode))
            firstName.insert(it.value().inode, it.key());
    const auto text = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toPercentEncoding(" /"));
    };
    QStringList lines;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const Entry& e = it.value();
        QString inode;
        if (e.type == 'f')
            inode = firstName.contains(e.inode)
                        ? QStringLiteral(", the file first at ") + text(firstName[e.inode])
                        : QStringLiteral(", a new file");
        QStringList attributes;
        for (auto a = e.attributes.cbegin(); a != e.attributes.cend(); ++a)
            attributes.append(text(a.key()) + QLatin1Char('=') + text(a.value()));
        if (e.flags != 0) attributes.append(QStringLiteral("flags=%1").arg(e.flags, 0, 16));
        if (e.project != 0) attributes.append(QStringLiteral("project=%1").arg(e.project));
        lines.append(QStringLiteral("%1: %2 %3 %4:%5 %6 names%7, [%8] %9")
                         .arg(text(it.key()), QChar::fromLatin1(e.type), QString::number(e.mode, 8))
                         .arg(e.uid)
                         .arg(e.gid)
                         .arg(e.links)
                         .arg(inode, attributes.join(QLatin1Char(' ')), text(e.content)));
    }
    return lines;
}

// The mode a new file gets from the process's file creation mask.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Trees in which the chosen name leads where its text does not say, or whose
// file has more to keep than its bytes.
enum Tree {
    UpFromLinkedFolder,
    LinkUpFromLinkedFolder,
    DanglingLinkUpFromLinkedFolder,
    DanglingLinkUpFromItsLinkedFolder,
    SelfLink,
    LinkOnAMountThatFollowsNone,
    OtherOwnerSavedByGroupMember,
    OtherOwnerSavedByRoot,
    TwoNames,
    Latin1Folder,
    Latin1FolderNewFile,
    DanglingLinkIntoLatin1Folder,
    AclFile,
    UserAttribute,
    UncopiableAttribute,
    OwnSetIdFile,
    OwnSetIdFileWithTwoNames,
    LongName,
    MountedOnItsOwn,
    OwnWriteProtectedFile,
    OwnWriteProtectedFileWithTwoNames,
    WriteProtectedFileSavedByRoot,
    AppendOnlyFolder,
    MountedIntoReadOnlyFolder,
    UnreadableFolder,
    StickyFolderOtherUsersFile,
    StickyFolderOwnersFile,
    StickyFolderOwnFile,
    StickyFolderNotSharedWithOthers,
    FolderAllMayWriteNotSticky,
    WriteOnlyFileWithAttribute,
    InodeFlagsFile,
    FolderFlagTheFileLacks,
    ProjectFile,
    NoCowFileOnBtrfs,
    FileInANoCowFolderOnBtrfs,
    DefaultAclFolder,
    LargeFileWhereSmallOnesAreInline,
};

// Other users of the machine.
constexpr uid_t kOwner = 4242;        // owns the file, or plants the link
constexpr uid_t kGroupMember = 4244;  // shares the owner's group
constexpr gid_t kGroup = 4343;
constexpr gid_t kOtherGroup = 4345;  // one the owner is not in

// Who writes a file: its owner (as root: kOwner, in kGroup), its owner with kGroup
// as its effective group only, its owner outside kGroup, or root.
enum Writer { Owner, OwnerInTheGroupAsEffectiveOnly, OwnerOutsideTheGroup, Root };

// What a tree asks of the save: the name chosen in the dialog, whether the page
// and the class files go along, who saves, the files that must then hold these
// bytes (nothing else may change; a file there before is replaced by a new one
// unless it is to be written in place), and the messages. Or why the tree cannot
// be built here.
struct Expected {
    QString chosen;
    bool page = false;
    bool classFiles = false;
    std::optional<std::pair<uid_t, gid_t>> savedBy;
    QMap<QByteArray, QByteArray> written;
    QSet<QByteArray> inPlace;
    QStringList errors;
    QList<QByteArray> mounts;      // to be unmounted after the test, the last first
    QList<QByteArray> appendOnly;  // folders whose append-only flag goes after the test
    std::shared_ptr<LoopDisk> disk;
    QString skip;
};

Expected cannotBuild(const char* why) {
    Expected e;
    e.skip = QLatin1String(why);
    return e;
}

QString refusal(const QString& name, const QString& cause) {
    return QStringLiteral(
               "Die Datei „%1“ kann nicht geschrieben werden.\n\n%2 Eine vorhandene Datei dieses "
               "Namens bleibt unverändert.")
        .arg(name, cause);
}

bool makeLink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool own(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid, gid) == 0 && ::chmod(name.constData(), mode) == 0;
}

QString exportFixture(const QString& name) {
    return QStringLiteral(KBX_FIXTURES_DIR "/export/") + name;
}

// "Würfel" as an old archive unpacks it, in Latin-1, and the name a program that
// reads names as UTF-8 makes of it: the byte FC becomes U+FFFD.
const QByteArray kLatin1Folder = QByteArrayLiteral("W\xfcrfel");
const QByteArray kLookalikeFolder = QByteArrayLiteral("W\xef\xbf\xbdrfel");

// An ACL as its attribute holds it: (tag, permissions, user or group) for each entry.
QByteArray aclBytes(std::initializer_list<std::tuple<quint16, quint16, quint32>> entries) {
    QByteArray acl;
    const auto add32 = [&acl](quint32 v) {
        for (int i = 0; i < 4; ++i) acl.append(char((v >> (8 * i)) & 0xff));
    };
    add32(2);  // version
    for (const auto& [tag, perm, id] : entries) {
        acl.append(char(tag & 0xff)).append(char(tag >> 8));
        acl.append(char(perm & 0xff)).append(char(perm >> 8));
        add32(id);
    }
    return acl;
}
constexpr quint16 kAclOwner = 0x01, kAclUser = 0x02, kAclGroup = 0x04, kAclMask = 0x10, kAclOthers = 0x20;
constexpr quint32 kAclNoId = 0xffffffff;
constexpr quint32 kNobody = 65534;

// The ACL of "chmod 640; setfacl -m u:nobody:rw": rw for the owner and for nobody,
// r for the group, nothing for others, with the mask rw.
QByteArray aclForNobody() {
    return aclBytes({{kAclOwner, 6, kAclNoId},
                     {kAclUser, 6, kNobody},
                     {kAclGroup, 4, kAclNoId},
                     {kAclMask, 6, kAclNoId},
                     {kAclOthers, 0, kAclNoId}});
}

// The smallest XFS that mkfs.xfs makes.
constexpr qint64 kXfsSize = qint64(320) << 20;

// Gives the file or folder a quota project, as "chattr -p" does.
bool setProject(const QByteArray& path, quint32 project) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    fsxattr attributes{};
    bool done = ::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0;
    attributes.fsx_projid = project;
    done = done && ::ioctl(fd, FS_IOC_FSSETXATTR, &attributes) == 0;
    ::close(fd);
    return done;
}

// Builds the tree in dir, with the image of a disk of its own in images; what the
// save must then do.
Expected buildTree(int tree, const QDir& dir, const QDir& images) {
    const QByteArray off = readAll(exportFixture(QStringLiteral("one_record.off")));
    const auto path = [&dir](const char* relative) { return dir.filePath(QLatin1String(relative)); };
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const bool root = ::geteuid() == 0;
    Expected e;
    switch (tree) {
        case UpFromLinkedFolder:
            // a/.. is phys, not the folder that holds a.
            dir.mkpath(QStringLiteral("phys/dir"));
            if (!makeLink(QStringLiteral("phys/dir"), path("a"))) return cannotBuild("symlink failed");
            e.chosen = QStringLiteral("a/../cube.off");
            e.page = true;
            e.written.insert("phys/cube.off", off);
            e.written.insert("phys/cube.htm", kbx::appletPage(QStringLiteral("cube.off")));
            return e;
        case LinkUpFromLinkedFolder:
        case DanglingLinkUpFromLinkedFolder:
            // a/x.off is phys/dir/x.off, which leads to phys/b/x.off: the system goes
            // up from phys/dir, where the link is, not from a.
            for (const char* folder : {"phys/dir", "phys/b", "b"}) dir.mkpath(QLatin1String(folder));
            if (!makeLink(QStringLiteral("phys/dir"), path("a")) ||
                !makeLink(QStringLiteral("../b/x.off"), path("phys/dir/x.off")))
                return cannotBuild("symlink failed");
            writeFile(path("b/x.off"), "another model");
            if (tree == LinkUpFromLinkedFolder) writeFile(path("phys/b/x.off"), "old model");
            e.chosen = QStringLiteral("a/x.off");
            e.written.insert("phys/b/x.off", off);
            return e;
        case DanglingLinkUpFromItsLinkedFolder:
            // x.off leads to c/../y.off, and c is b/deep: the file to make is b/y.off.
            dir.mkpath(QStringLiteral("b/deep"));
            if (!makeLink(QStringLiteral("b/deep"), path("c")) ||
                !makeLink(QStringLiteral("c/../y.off"), path("x.off")))
                return cannotBuild("symlink failed");
            e.chosen = QStringLiteral("x.off");
            e.written.insert("b/y.off", off);
            return e;
        case SelfLink:
            if (!makeLink(QStringLiteral("kreis.off"), path("kreis.off")))
                return cannotBuild("symlink failed");
            e.chosen = QStringLiteral("kreis.off");
            e.errors.append(
                refusal(QStringLiteral("kreis.off"),
                        QStringLiteral("Der Name führt über symbolische Verknüpfungen im Kreis oder "
                                       "über zu viele davon.")));
            return e;
        case LinkOnAMountThatFollowsNone:
            // A class file's name in a folder on a mount that follows no link, as some
            // systems mount shared folders, leads to a file of ours: the system does not
            // follow it, and neither may the save.
            if (!root) return cannotBuild("mounting needs root");
            dir.mkpath(QStringLiteral("shared"));
            dir.mkpath(QStringLiteral("mine"));
            writeFile(path("mine/notes.txt"), "my notes");
            if (::mount("kbx-test", (base + "shared").constData(), "tmpfs", MS_NOSYMFOLLOW, nullptr) != 0)
                return cannotBuild("a tmpfs that follows no link cannot be mounted here");
            e.mounts.append(base + "shared");
            if (!makeLink(path("mine/notes.txt"), path("shared/Viewer41.class")))
                return cannotBuild("symlink failed");
            e.chosen = QStringLiteral("shared/cube.off");
            e.classFiles = true;
            e.written.insert("shared/cube.off", off);
            for (const char* name : {"Face.class", "Matrix3D.class", "OOGL_OFF.class"})
                e.written.insert(QByteArray("shared/") + name, QByteArray("bytes of ") + name);
            e.errors.append(refusal(
                QStringLiteral("Viewer41.class"),
                QStringLiteral("Das System folgt der symbolischen Verknüpfung unter diesem Namen nicht.")));
            return e;
        case OtherOwnerSavedByGroupMember:
        case OtherOwnerSavedByRoot:
            // Another user's file in a folder of theirs that the group may write.
            if (!root) return cannotBuild("files of another user need root");
            dir.mkpath(QStringLiteral("group"));
            writeFile(path("group/x.off"), "the owner's model");
            if (!own(dir.path(), 0, 0, 0755) || !own(path("group"), kOwner, kGroup, 0775) ||
                !own(path("group/x.off"), kOwner, kGroup, 0664))
                return cannotBuild("chown failed");
            e.chosen = QStringLiteral("group/x.off");
            e.written.insert("group/x.off", off);
            // A group member cannot give a new copy the owner's name.
            if (tree == OtherOwnerSavedByGroupMember) {
                e.savedBy = {kGroupMember, kGroup};
                e.inPlace.insert("group/x.off");
            }
            return e;
        case TwoNames:
            writeFile(path("x.off"), "old model");
            if (::link(QFile::encodeName(path("x.off")).constData(),
                       QFile::encodeName(path("y.off")).constData()) != 0)
                return cannotBuild("link failed");
            e.chosen = QStringLiteral("x.off");
            e.written.insert("x.off", off);
            e.written.insert("y.off", off);
            e.inPlace = {"x.off", "y.off"};
            return e;
        case Latin1Folder:
        case Latin1FolderNewFile:
            // modelle leads to the Latin-1 folder; beside it is the folder whose
            // name is what a UTF-8 reading makes of that name.
            for (const QByteArray& folder : {kLatin1Folder, kLookalikeFolder})
                if (::mkdir((base + folder).constData(), 0755) != 0) return cannotBuild("mkdir failed");
            if (::symlink(kLatin1Folder.constData(), (base + "modelle").constData()) != 0 ||
                !writeBytes(base + kLookalikeFolder + "/cube.off", "another model") ||
                !writeBytes(base + kLookalikeFolder + "/cube.htm", "another page"))
                return cannotBuild("the folders could not be made");
            if (tree == Latin1Folder && !writeBytes(base + kLatin1Folder + "/cube.off", "old model"))
                return cannotBuild("the old file could not be made");
            e.chosen = QStringLiteral("modelle/cube.off");
            e.page = true;
            e.written.insert(kLatin1Folder + "/cube.off", off);
            e.written.insert(kLatin1Folder + "/cube.htm", kbx::appletPage(QStringLiteral("cube.off")));
            return e;
        case DanglingLinkIntoLatin1Folder:
            for (const QByteArray& folder : {kLatin1Folder, kLookalikeFolder})
                if (::mkdir((base + folder).constData(), 0755) != 0) return cannotBuild("mkdir failed");
            if (::symlink((kLatin1Folder + "/x.off").constData(), (base + "x.off").constData()) != 0 ||
                !writeBytes(base + kLookalikeFolder + "/x.off", "another model"))
                return cannotBuild("the folders could not be made");
            e.chosen = QStringLiteral("x.off");
            e.written.insert(kLatin1Folder + "/x.off", off);
            return e;
        case AclFile:
        case UserAttribute: {
            // "echo a > f; chmod 640 f; setfacl -m u:nobody:rw f", or "setfattr -n user.herkunft -v x f".
            const QByteArray file = base + "x.off";
            writeFile(path("x.off"), "old model");
            if (::chmod(file.constData(), 0640) != 0) return cannotBuild("chmod failed");
            const QByteArray name = tree == AclFile ? "system.posix_acl_access" : "user.herkunft";
            const QByteArray value = tree == AclFile ? aclForNobody() : QByteArray("x");
            if (::setxattr(file.constData(), name.constData(), value.constData(), value.size(), 0) != 0)
                return cannotBuild(tree == AclFile ? "this file system keeps no ACL"
                                                   : "this file system keeps no user attributes");
            e.chosen = QStringLiteral("x.off");
            e.written.insert("x.off", off);
            return e;
        }
        case UncopiableAttribute:
            // An attribute that only root may set: its owner's copy could not take it.
            if (!root) return cannotBuild("an attribute only root may set needs root");
            dir.mkpath(QStringLiteral("own"));
            writeFile(path("own/x.off"), "old model");
            if (!own(dir.path(), 0, 0, 0755) || !own(path("own"), kOwner, kGroup, 0755) ||
                !own(path("own/x.off"), kOwner, kGroup, 0644))
                return cannotBuild("chown failed");
            if (::setxattr((base + "own/x.off").constData(), "security.kbx-herkunft", "x", 1, 0) != 0)
                return cannotBuild("this file system keeps no security attributes");
            e.chosen = QStringLiteral("own/x.off");
            e.savedBy = {kOwner, kGroup};
            e.written.insert("own/x.off", off);
            e.inPlace.insert("own/x.off");
            return e;
        case OwnSetIdFile:
        case OwnSetIdFileWithTwoNames:
            // Saved by its owner, who is not root: a write clears the set-ID bits.
            dir.mkpath(QStringLiteral("own"));
            writeFile(path("own/x.off"), "old model");
            if (root) {
                if (!own(dir.path(), 0, 0, 0755) || !own(path("own"), kOwner, kGroup, 0755) ||
                    !own(path("own/x.off"), kOwner, kGroup, 06755))
                    return cannotBuild("chown failed");
                e.savedBy = {kOwner, kGroup};
            } else if (::chmod(QFile::encodeName(path("own/x.off")).constData(), 06755) != 0 ||
                       (statOf(path("own/x.off")).st_mode & 07777) != 06755) {
                return cannotBuild("the set-ID bits could not be set");
            }
            e.chosen = QStringLiteral("own/x.off");
            e.written.insert("own/x.off", off);
            if (tree == OwnSetIdFileWithTwoNames) {
                // Written in place: the owner sets the bits again.
                if (::link(QFile::encodeName(path("own/x.off")).constData(),
                           QFile::encodeName(path("own/y.off")).constData()) != 0)
                    return cannotBuild("link failed");
                e.written.insert("own/y.off", off);
                e.inPlace = {"own/x.off", "own/y.off"};
            }
            return e;
        case LongName: {
            // 250 bytes: a name the folder takes, but not with a suffix.
            const QByteArray name = QByteArray(246, 'x') + ".off";
            if (!writeBytes(base + name, "old model")) return cannotBuild("a 250-byte name is refused here");
            e.chosen = QString::fromLatin1(name);
            e.written.insert(name, off);
            return e;
        }
        case MountedOnItsOwn:
            // As containers hand single files in: "mount --bind real.off mp.off".
            if (!root) return cannotBuild("mounting needs root");
            writeFile(path("real.off"), "old model");
            writeFile(path("mp.off"), "");
            if (::mount((base + "real.off").constData(), (base + "mp.off").constData(), nullptr, MS_BIND,
                        nullptr) != 0)
                return cannotBuild("a bind mount is refused here");
            e.mounts.append(base + "mp.off");
            e.chosen = QStringLiteral("mp.off");
            e.written.insert("real.off", off);
            e.written.insert("mp.off", off);
            e.inPlace = {"real.off", "mp.off"};
            return e;
        case OwnWriteProtectedFile:
        case OwnWriteProtectedFileWithTwoNames:
            // "chmod 444": its owner's guard against writing it, as the shell's ">" respects it.
            dir.mkpath(QStringLiteral("own"));
            writeFile(path("own/x.off"), "old model");
            if (tree == OwnWriteProtectedFileWithTwoNames &&
                ::link((base + "own/x.off").constData(), (base + "own/y.off").constData()) != 0)
                return cannotBuild("link failed");
            if (root) {
                if (!own(dir.path(), 0, 0, 0755) || !own(path("own"), kOwner, kGroup, 0755) ||
                    !own(path("own/x.off"), kOwner, kGroup, 0444))
                    return cannotBuild("chown failed");
                e.savedBy = {kOwner, kGroup};
            } else if (::chmod((base + "own/x.off").constData(), 0444) != 0) {
                return cannotBuild("chmod failed");
            }
            e.chosen = QStringLiteral("own/x.off");
            e.errors.append(refusal(QStringLiteral("x.off"), kNoRight));
            return e;
        case WriteProtectedFileSavedByRoot:
            // Root may write it, as root's ">" does; it keeps its owner and mode.
            if (!root) return cannotBuild("saving as root needs root");
            dir.mkpath(QStringLiteral("own"));
            writeFile(path("own/x.off"), "old model");
            if (!own(path("own"), kOwner, kGroup, 0755) || !own(path("own/x.off"), kOwner, kGroup, 0444))
                return cannotBuild("chown failed");
            e.chosen = QStringLiteral("own/x.off");
            e.written.insert("own/x.off", off);
            return e;
        case AppendOnlyFolder:
            // "chattr +a keep": a folder that takes new files but lets none go again.
            if (!root) return cannotBuild("the append-only flag needs root");
            dir.mkpath(QStringLiteral("keep"));
            writeFile(path("keep/x.off"), "old model");
            if (!setAppendOnly(base + "keep", true))
                return cannotBuild("this file system keeps no append-only flag");
            e.appendOnly.append(base + "keep");
            e.chosen = QStringLiteral("keep/x.off");
            e.written.insert("keep/x.off", off);
            e.inPlace.insert("keep/x.off");
            return e;
        case MountedIntoReadOnlyFolder:
            // As containers hand a writable file into a read-only root: the folder
            // "ro" is mounted read-only, the file real.off writable onto ro/x.off.
            if (!root) return cannotBuild("mounting needs root");
            dir.mkpath(QStringLiteral("ro"));
            writeFile(path("real.off"), "old model");
            writeFile(path("ro/x.off"), "");
            if (::mount((base + "ro").constData(), (base + "ro").constData(), nullptr, MS_BIND, nullptr) != 0)
                return cannotBuild("a bind mount is refused here");
            e.mounts.append(base + "ro");
            if (::mount(nullptr, (base + "ro").constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) != 0 ||
                ::mount((base + "real.off").constData(), (base + "ro/x.off").constData(), nullptr, MS_BIND,
                        nullptr) != 0)
                return cannotBuild("the read-only folder cannot be mounted here");
            e.mounts.append(base + "ro/x.off");
            e.chosen = QStringLiteral("ro/x.off");
            e.written.insert("real.off", off);
            e.written.insert("ro/x.off", off);
            e.inPlace = {"real.off", "ro/x.off"};
            return e;
        case UnreadableFolder:
            // A folder its owner may write and search but not list ("chmod 333").
            if (!root) return cannotBuild("reading an unreadable folder's tree needs root");
            dir.mkpath(QStringLiteral("drop"));
            writeFile(path("drop/x.off"), "old model");
            if (!own(dir.path(), 0, 0, 0755) || !own(path("drop"), kOwner, kGroup, 0333) ||
                !own(path("drop/x.off"), kOwner, kGroup, 0644))
                return cannotBuild("chown failed");
            e.savedBy = {kOwner, kGroup};
            e.chosen = QStringLiteral("drop/x.off");
            e.written.insert("drop/x.off", off);
            return e;
        case StickyFolderOtherUsersFile:
        case StickyFolderOwnersFile:
        case StickyFolderOwnFile:
        case StickyFolderNotSharedWithOthers: {
            // A folder like /tmp: anyone may make files there, and remove only their own.
            if (!root) return cannotBuild("files of another user need root");
            dir.mkpath(QStringLiteral("shared"));
            writeFile(path("shared/x.off"), "their model");
            const uid_t folderOwner = tree == StickyFolderOwnersFile ? kOwner : 0;
            const mode_t folderMode = tree == StickyFolderNotSharedWithOthers ? 01775 : 01777;
            const uid_t fileOwner = tree == StickyFolderOwnFile ? kGroupMember : kOwner;
            if (!own(dir.path(), 0, 0, 0755) || !own(path("shared"), folderOwner, kGroup, folderMode) ||
                !own(path("shared/x.off"), fileOwner, kGroup, 0666))
                return cannotBuild("chown failed");
            e.chosen = QStringLiteral("shared/x.off");
            if (tree == StickyFolderOtherUsersFile) {
                // Its owner can read what root would write there, and may have set it up for that.
                e.errors.append(refusal(QStringLiteral("x.off"), kNoRight));
                return e;
            }
            e.written.insert("shared/x.off", off);
            if (tree != StickyFolderNotSharedWithOthers) e.savedBy = {kGroupMember, kGroup};
            // The folder owner's file: the group member's copy could not take its owner.
            if (tree == StickyFolderOwnersFile) e.inPlace.insert("shared/x.off");
            return e;
        }
        case FolderAllMayWriteNotSticky:
            // Anyone may write the folder, but it is not shared like /tmp: root writes there.
            if (!root) return cannotBuild("files of another user need root");
            dir.mkpath(QStringLiteral("open"));
            writeFile(path("open/x.off"), "their model");
            if (!own(dir.path(), 0, 0, 0755) || !own(path("open"), 0, 0, 0777) ||
                !own(path("open/x.off"), kOwner, kGroup, 0666))
                return cannotBuild("chown failed");
            e.chosen = QStringLiteral("open/x.off");
            e.written.insert("open/x.off", off);
            return e;
        case WriteOnlyFileWithAttribute:
            // "chmod 200": its owner may write it but not read it, nor so its user attributes,
            // which a copy would then lose.
            dir.mkpath(QStringLiteral("own"));
            writeFile(path("own/x.off"), "old model");
            if (::setxattr((base + "own/x.off").constData(), "user.herkunft", "x", 1, 0) != 0)
                return cannotBuild("this file system keeps no user attributes");
            if (root) {
                if (!own(dir.path(), 0, 0, 0755) || !own(path("own"), kOwner, kGroup, 0755) ||
                    !own(path("own/x.off"), kOwner, kGroup, 0200))
                    return cannotBuild("chown failed");
                e.savedBy = {kOwner, kGroup};
            } else if (::chmod((base + "own/x.off").constData(), 0200) != 0) {
                return cannotBuild("chmod failed");
            }
            e.chosen = QStringLiteral("own/x.off");
            e.written.insert("own/x.off", off);
            e.inPlace.insert("own/x.off");
            return e;
        case InodeFlagsFile:
            // "chattr +dAS x.off": not dumped, no access times, written synchronously.
            writeFile(path("x.off"), "old model");
            if (!changeInodeFlags(base + "x.off", FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL))
                return cannotBuild("this file system keeps no inode flags d, A and S");
            e.chosen = QStringLiteral("x.off");
            e.written.insert("x.off", off);
            return e;
        case FolderFlagTheFileLacks: {
            // "chattr +d keep" after x.off was made: new files there are not dumped, x.off is.
            dir.mkpath(QStringLiteral("keep"));
            writeFile(path("keep/x.off"), "old model");
            if (!changeInodeFlags(base + "keep", FS_NODUMP_FL))
                return cannotBuild("this file system keeps no flag d on a folder");
            writeFile(path("keep/probe"), "");
            Entry probe;
            readInodeFlags(base + "keep/probe", false, probe);
            ::unlink((base + "keep/probe").constData());
            if ((probe.flags & FS_NODUMP_FL) == 0)
                return cannotBuild("new files take no flag of their folder here");
            e.chosen = QStringLiteral("keep/x.off");
            e.written.insert("keep/x.off", off);
            return e;
        }
        case ProjectFile:
            // "chattr -p 42 x.off" on a disk that keeps a quota project for every file.
            e.disk = std::make_shared<LoopDisk>(images.filePath(QStringLiteral("xfs.img")), path("disk"),
                                                QStringLiteral("xfs"), kXfsSize);
            if (!e.disk->problem().isEmpty()) return cannotBuild(qPrintable(e.disk->problem()));
            writeFile(path("disk/x.off"), "old model");
            if (!setProject(base + "disk/x.off", 42)) return cannotBuild("the project cannot be set");
            e.chosen = QStringLiteral("disk/x.off");
            e.written.insert("disk/x.off", off);
            return e;
        case NoCowFileOnBtrfs:
        case FileInANoCowFolderOnBtrfs:
            // "chattr +C", which btrfs takes only while a file is empty: on the file,
            // or on its folder after it was written, so that new files there get it.
            e.disk = std::make_shared<LoopDisk>(images.filePath(QStringLiteral("btrfs.img")), path("disk"),
                                                QStringLiteral("btrfs"), qint64(128) << 20);
            if (!e.disk->problem().isEmpty()) return cannotBuild(qPrintable(e.disk->problem()));
            dir.mkpath(QStringLiteral("disk/m"));
            writeFile(path("disk/m/x.off"), "");
            if (tree == NoCowFileOnBtrfs && !changeInodeFlags(base + "disk/m/x.off", FS_NOCOW_FL))
                return cannotBuild("the flag C cannot be set");
            writeFile(path("disk/m/x.off"), "old model");
            if (tree == FileInANoCowFolderOnBtrfs && !changeInodeFlags(base + "disk/m", FS_NOCOW_FL))
                return cannotBuild("the flag C cannot be set");
            e.chosen = QStringLiteral("disk/m/x.off");
            e.written.insert("disk/m/x.off", off);
            return e;
        case DefaultAclFolder:
            // "setfacl -d -m u:nobody:rw acl" after x.off was made: new files there get an ACL, x.off has
            // none.
            dir.mkpath(QStringLiteral("acl"));
            writeFile(path("acl/x.off"), "old model");
            if (::chmod((base + "acl/x.off").constData(), 0644) != 0) return cannotBuild("chmod failed");
            {
                const QByteArray acl = aclBytes({{kAclOwner, 7, kAclNoId},
                                                 {kAclUser, 6, kNobody},
                                                 {kAclGroup, 5, kAclNoId},
                                                 {kAclMask, 7, kAclNoId},
                                                 {kAclOthers, 5, kAclNoId}});
                if (::setxattr((base + "acl").constData(), "system.posix_acl_default", acl.constData(),
                               acl.size(), 0) != 0)
                    return cannotBuild("this file system keeps no ACL");
            }
            e.chosen = QStringLiteral("acl/x.off");
            e.written.insert("acl/x.off", off);
            return e;
        case LargeFileWhereSmallOnesAreInline:
            // A disk that keeps small files in their inodes, flagged so: the large old
            // file is not, its small copy is, which is the disk's business alone.
            e.disk = std::make_shared<LoopDisk>(
                images.filePath(QStringLiteral("ext4.img")), path("disk"), QStringLiteral("ext4"),
                qint64(16) << 20, QStringList{QStringLiteral("-O"), QStringLiteral("inline_data")});
            if (!e.disk->problem().isEmpty()) return cannotBuild(qPrintable(e.disk->problem()));
            writeFile(path("disk/x.off"), QByteArray(16000, 'x'));
            e.chosen = QStringLiteral("disk/x.off");
            e.written.insert("disk/x.off", off);
            return e;
    }
    return e;
}

// Saves in a child process, once setUp has made the child what the test needs
// (false where it cannot here): the save's message, empty when it saved, or
// nothing where the child could not be set up.
std::optional<QString> saveInAChild(const std::function<bool()>& setUp,
                                    const std::function<std::optional<kbx::SaveFailure>()>& save) {
    int report[2] = {-1, -1};
    if (::pipe(report) != 0) qFatal("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (!setUp()) ::_exit(3);
        const std::optional<kbx::SaveFailure> failure = save();
        const QByteArray message = failure ? kbx::failureMessage(*failure).toUtf8() : QByteArray();
        ::_exit(::write(report[1], message.constData(), message.size()) == message.size() ? 0 : 4);
    }
    ::close(report[1]);
    QByteArray message;
    std::array<char, 4096> chunk{};
    for (ssize_t n = 0; (n = ::read(report[0], chunk.data(), chunk.size())) > 0;)
        message.append(chunk.data(), n);
    ::close(report[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 4)
        return QStringLiteral("<the child did not end as it should>");
    if (WEXITSTATUS(status) == 3) return std::nullopt;
    return QString::fromUtf8(message);
}

// Makes the process one in a user namespace of its own, as a rootless container
// is, with its user and group the same on both sides.
bool enterUserNamespace() {
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    const auto put = [](const char* file, const QByteArray& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool done = fd >= 0 && ::write(fd, text.constData(), text.size()) == text.size();
        if (fd >= 0) ::close(fd);
        return done;
    };
    return ::unshare(CLONE_NEWUSER) == 0 && put("/proc/self/setgroups", "deny") &&
           put("/proc/self/uid_map", uid + ' ' + uid + " 1") &&
           put("/proc/self/gid_map", gid + ' ' + gid + " 1");
}

// Takes the first `room` bytes, then fails like a full disk.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray bytes;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        const qint64 n = std::min(len, m_room - bytes.size());
        if (n <= 0) return -1;
        bytes.append(data, n);
        return n;
    }

private:
    qint64 m_room;
};

}  // namespace

class ExportOffTest : public QObject {
    Q_OBJECT
private slots:
    // The program's own start-up: a write past the file size limit fails instead
    // of ending the process.
    void initTestCase() { platform::ignoreFileSizeSignal(); }
    void init() {
        Module1::resetForTests();
        Module1::resetClassFilesForTests();
        Module1::ui() = {};
        m_user.emplace();
    }
    void cleanup() { m_user.reset(); }

    void writesTheModel_data() {
        QTest::addColumn<QString>("kbx");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("faces, moves and colours") << "faces.kbx"
                                                  << "faces.off"
                                                  << "faces.off";
        QTest::newRow("faces at point 0 or above the count left out") << "outside_points.kbx"
                                                                      << "outside_points.off"
                                                                      << "outside_points.off";
        QTest::newRow("one record") << "one_record.kbx"
                                    << "one_record.off"
                                    << "one_record.off";
        QTest::newRow("nothing loaded") << QString() << "empty.off"
                                        << "3D.off";
        // Six significant digits (%g) would pass every other row.
        QTest::newRow("all digits of a coordinate") << "precise.kbx"
                                                    << "precise.off"
                                                    << "precise.off";
        // The file the applet's own test reads.
        QTest::newRow("applet fixture") << "../applet.kbx"
                                        << "../applet.off"
                                        << "applet.off";
    }
    void writesTheModel() {
        QFETCH(QString, kbx);
        QFETCH(QString, expected);
        QFETCH(QString, proposed);
        if (!kbx.isEmpty()) QVERIFY(Module1::laden(exportFixture(kbx)));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.off"));
        m_user->answerSaveDialog(target);
        Module1::saveoff();
        QCOMPARE(m_user->proposed, QStringList{proposed});
        QCOMPARE(readAll(target), readAll(exportFixture(expected)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.off")});
        QVERIFY(m_user->errors.isEmpty());
    }

    void proposesANameFromTheLoadedFile_data() {
        QTest::addColumn<QString>("datname");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("extension replaced") << "wuerfel.kbx"
                                            << "wuerfel.off";
        QTest::newRow("text before the first dot") << "a.b.kbx"
                                                   << "a.off";
        QTest::newRow("no dot") << "modell"
                                << "modell.off";
        QTest::newRow("leading dot") << ".kbx"
                                     << ".off";
        QTest::newRow("before any load") << "3D"
                                         << "3D.off";
        QTest::newRow("umlaut kept") << "Würfel.kbx"
                                     << "Würfel.off";
    }
    void proposesANameFromTheLoadedFile() {
        QFETCH(QString, datname);
        QFETCH(QString, proposed);
        Module1::datname = datname;
        m_user->answerSaveDialog(std::nullopt);
        Module1::saveoff();
        QCOMPARE(m_user->proposed, QStringList{proposed});
        QVERIFY(m_user->errors.isEmpty());
    }

    void colourOfACode_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QList<double>>("rgb");
        const QList<QList<double>> table = {
            {0, 0, 0},     {0, 0, 0.5},     {0, 0.5, 0},     {0, 0.5, 0.5}, {0.5, 0, 0},   {0.5, 0, 0.5},
            {0.5, 0.5, 0}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 1}, {0.5, 1, 0.5}, {0.5, 1, 1},
            {1, 0.5, 0.5}, {1, 0.5, 1},     {1, 1, 0.5},     {1, 1, 1},
        };
        for (qint64 code = 1; code <= 15; ++code)
            QTest::addRow("%lld", static_cast<long long>(code)) << code << table[code];
        QTest::newRow("16 is black") << qint64(16) << table[0];
        QTest::newRow("17 as 1") << qint64(17) << table[1];
        QTest::newRow("23 as 7") << qint64(23) << table[7];
        QTest::newRow("high bit") << (qint64(1) << 62 | 12) << table[12];
    }
    void colourOfACode() {
        QFETCH(qint64, code);
        QFETCH(QList<double>, rgb);
        const auto [red, green, blue] = kbx::offColour(code);
        QCOMPARE((QList<double>{red, green, blue}), rgb);
    }

    // The counts line must match the file for every model we ship.
    void examplesGiveValidOff() {
        const QDir examples(QStringLiteral(KBX_EXAMPLES_DIR));
        const QStringList names = examples.entryList({QStringLiteral("*.kbx")}, QDir::Files);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            QVERIFY(Module1::laden(examples.filePath(name)));
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(kbx::writeOff(buffer, Module1::punkt, Module1::anzpkt, Module1::linie, Module1::anzlin));
            const QByteArray bytes = buffer.data();
            QVERIFY2(bytes.endsWith("\r\n"), qPrintable(name));
            for (const char c : bytes) QVERIFY2(static_cast<unsigned char>(c) < 0x80, qPrintable(name));
            QList<QByteArray> lines = bytes.split('\n');
            lines.removeLast();
            for (QByteArray& line : lines) {
                QVERIFY2(line.endsWith('\r'), qPrintable(name));
                line.chop(1);
            }
            QCOMPARE(lines.value(0), QByteArray("OFF"));
            const QList<QByteArray> counts = lines.value(1).split(' ');
            QCOMPARE(counts.size(), 3);
            const qint64 vertices = counts[0].toLongLong();
            const qint64 faces = counts[1].toLongLong();
            QCOMPARE(vertices, Module1::anzpkt);
            QVERIFY2(faces > 0, qPrintable(name));
            QCOMPARE(counts[2], QByteArray("99"));
            QCOMPARE(lines.size(), 2 + vertices + faces);
            for (qint64 i = 2 + vertices; i < lines.size(); ++i) {
                const QList<QByteArray> f = lines[i].split(' ');
                QCOMPARE(f.size(), 6);
                QCOMPARE(f[0], QByteArray("2"));
                for (int j = 1; j <= 2; ++j)
                    QVERIFY2(f[j].toLongLong() >= 0 && f[j].toLongLong() < vertices, lines[i].constData());
            }
        }
    }

    void replacesAnExistingFile() {
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("old.off"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
        old.close();
        m_user->answerSaveDialog(target);
        Module1::saveoff();
        QCOMPARE(readAll(target), readAll(exportFixture(QStringLiteral("one_record.off"))));
    }

    // Without ".off" the name is used as chosen; the page then takes the KBX name.
    void nameWithoutExtensionKept() {
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        QTemporaryDir dir;
        m_user->answerSaveDialog(dir.filePath(QStringLiteral("cube")));
        Module1::htmlsave = true;
        Module1::saveoff();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("cube"), QStringLiteral("one_record.kbx.htm")}));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("cube"))),
                 readAll(exportFixture(QStringLiteral("one_record.off"))));
        QVERIFY(readAll(dir.filePath(QStringLiteral("one_record.kbx.htm"))).contains("value=\"cube\""));
    }

    // No OFF file, then no page and no class files either, and the user is told.
    void unwritableTargetReported() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.off")));
        m_user->answerSaveDialog(dir.filePath(QStringLiteral("taken.off")));
        Module1::htmlsave = true;
        Module1::javasave = true;
        Module1::saveoff();
        QCOMPARE(m_user->errors.size(), 1);
        QVERIFY2(m_user->errors[0].contains(QStringLiteral("„taken.off“")), qPrintable(m_user->errors[0]));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void missingFolderReported() {
        QTemporaryDir dir;
        m_user->answerSaveDialog(dir.filePath(QStringLiteral("gone/x.off")));
        Module1::saveoff();
        QCOMPARE(m_user->errors.size(), 1);
        QVERIFY2(m_user->errors[0].contains(QStringLiteral("„x.off“")), qPrintable(m_user->errors[0]));
    }

    void writeErrorsAreReported() {
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("faces.kbx"))));
        const QByteArray expected = readAll(exportFixture(QStringLiteral("faces.off")));
        for (const qint64 room : {qint64(0), qint64(5), qint64(60), expected.size() - 1}) {
            FullDevice device(room);
            QVERIFY(!kbx::writeOff(device, Module1::punkt, Module1::anzpkt, Module1::linie, Module1::anzlin));
        }
        FullDevice roomy(expected.size());
        QVERIFY(kbx::writeOff(roomy, Module1::punkt, Module1::anzpkt, Module1::linie, Module1::anzlin));
        QCOMPARE(roomy.bytes, expected);
    }

    // A save that fails at any point leaves an existing file byte for byte as it
    // was, leaves no temporary file behind and is reported with its cause.
    void failedWriteKeepsTheOldFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("writerGivesUp");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("target");
        const QString gaveUp = QStringLiteral("Beim Schreiben trat ein Fehler auf.");
        const char* const where[] = {"", ", through a link to no file yet",
                                     ", through a link to no file yet deeper than a path may be"};
        for (const int target : {int(OldFile), int(LinkToNoFile), int(DeepLinkToNoFile)}) {
            QTest::addRow("the writer gives up%s", where[target])
                << QByteArray("half") << true << gaveUp << target;
            QTest::addRow("a short write fails%s", where[target])
                << QByteArray(100, 'n') << false << kTooLarge << target;
            QTest::addRow("a long write fails%s", where[target])
                << QByteArray(100000, 'n') << false << kTooLarge << target;
        }
    }
    void failedWriteKeepsTheOldFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, writerGivesUp);
        QFETCH(QString, cause);
        QFETCH(int, target);
        QTemporaryDir dir;
        const auto removeDeepTree = qScopeGuard([&dir] { removeTree(dir.path(), "deep"); });
        const QString name = dir.filePath(QStringLiteral("keep.off"));
        if (target == OldFile)
            writeFile(name, "old content");
        else if (target == LinkToNoFile)
            QVERIFY(makeLink(QStringLiteral("new.off"), name));
        else
            QVERIFY(makeDeepLinkToNoFile(dir.path(), name));
        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        std::optional<kbx::SaveFailure> failure;
        FolderWatch watch(QFile::encodeName(dir.path()));
        {
            std::optional<FileSizeLimit> limit;
            if (!writerGivesUp) limit.emplace(20);
            failure = kbx::saveFile(
                name, [&](QIODevice& out) { return out.write(content) == content.size() && !writerGivesUp; });
        }
        QVERIFY(failure);
        QVERIFY(!failure->maybeIncomplete());
        QCOMPARE(describe(snapshot(dir.path()), before), describe(before, before));
        // Not even for a moment: what cannot be written whole is not begun.
        QCOMPARE(watch.appeared(), QList<QByteArray>());
        if (target == OldFile) {
            QCOMPARE(readAll(name), QByteArray("old content"));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("keep.off")});
        } else {
            // The link leads nowhere again: the file it would lead to is gone.
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), -1);
            QCOMPARE(errno, ENOENT);
        }
        // The save shows nothing itself; its caller does.
        QCOMPARE(m_user->errors, QStringList());
        const QString message = kbx::failureMessage(*failure);
        QVERIFY2(message.contains(QStringLiteral("„keep.off“")), qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("bleibt unverändert")), qPrintable(message));
    }

    // The usual reasons are told in German, not in the system's English words.
    void causeInGerman_data() {
        QTest::addColumn<int>("situation");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder missing")
            << int(FolderMissing) << QStringLiteral("Der Ordner existiert nicht.");
        QTest::newRow("name is a folder")
            << int(NameIsAFolder) << QStringLiteral("Unter diesem Namen gibt es bereits einen Ordner.");
        QTest::newRow("no rights") << int(FolderWithoutWriteRights)
                                   << QStringLiteral("Sie haben keine Berechtigung, hier zu schreiben.");
        QTest::newRow("file too large") << int(TooLarge) << kTooLarge;
        QTest::newRow("name too long") << int(NameTooLong) << QStringLiteral("Der Name ist zu lang.");
    }
    void causeInGerman() {
        QFETCH(int, situation);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QString target = dir.filePath(QStringLiteral("x.off"));
        if (situation == FolderMissing) target = dir.filePath(QStringLiteral("gone/x.off"));
        if (situation == NameTooLong)
            target = dir.filePath(QString(300, QLatin1Char('x')) + QStringLiteral(".off"));
        if (situation == NameIsAFolder) QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.off")));
        if (situation == FolderWithoutWriteRights)
            QVERIFY(QFile::setPermissions(dir.path(), kReadOnlyFolder));
        const auto writable = qScopeGuard([&dir] { QFile::setPermissions(dir.path(), kOrdinaryFolder); });
        std::optional<kbx::SaveFailure> failure;
        {
            std::optional<OrdinaryFileRights> rights;
            if (situation == FolderWithoutWriteRights) rights.emplace();
            std::optional<FileSizeLimit> limit;
            if (situation == TooLarge) limit.emplace(2);
            failure = kbx::saveFile(target, QByteArray("OFF\r\n0 0 99\r\n"));
        }
        QVERIFY(failure);
        QCOMPARE(kbx::failureMessage(*failure),
                 QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.\n\n")
                         .arg(QFileInfo(target).fileName()) +
                     cause + QStringLiteral(" Eine vorhandene Datei dieses Namens bleibt unverändert."));
    }

    // Causes no test here brings about, each in German: none is left in the
    // system's English words.
    void causeOfRareErrors_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("cause");
        QTest::newRow("ENOSPC") << ENOSPC << QStringLiteral("Der Datenträger ist voll.");
        QTest::newRow("EDQUOT") << EDQUOT
                                << QStringLiteral("Der Ihnen zugeteilte Speicherplatz ist aufgebraucht.");
        QTest::newRow("EROFS") << EROFS << QStringLiteral("Das Dateisystem ist schreibgeschützt.");
        QTest::newRow("EIO") << EIO << kDiskError;
        QTest::newRow("EBUSY") << EBUSY << QStringLiteral("Das System benutzt die Datei gerade selbst.");
        QTest::newRow("ENXIO") << ENXIO << QStringLiteral("Das Gerät zu dieser Datei ist nicht vorhanden.");
        QTest::newRow("EMFILE") << EMFILE
                                << QStringLiteral("Das Programm hat zu viele Dateien gleichzeitig geöffnet.");
        QTest::newRow("ENFILE") << ENFILE
                                << QStringLiteral("Im System sind zu viele Dateien gleichzeitig geöffnet.");
        QTest::newRow("EXDEV")
            << EXDEV
            << QStringLiteral("Das System kann die Datei nicht in ein anderes Dateisystem verschieben.");
        QTest::newRow("ESTALE")
            << ESTALE
            << QStringLiteral("Die Verbindung zur Datei auf dem Netzlaufwerk ist nicht mehr gültig.");
        QTest::newRow("ENOMEM") << ENOMEM << QStringLiteral("Dem System fehlt der Arbeitsspeicher dafür.");
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << QStringLiteral("Das Netzlaufwerk antwortet nicht.");
        QTest::newRow("EOPNOTSUPP") << EOPNOTSUPP
                                    << QStringLiteral("Das Dateisystem unterstützt diesen Vorgang nicht.");
    }
    void causeOfRareErrors() {
        QFETCH(int, error);
        QFETCH(QString, cause);
        QCOMPARE(platform::fileErrorCause(error), cause);
    }

    // An error without German words of its own is told in the system's words,
    // ended like ours, so that the next sentence does not run on from it.
    void causeInTheSystemsWords() {
        QCOMPARE(platform::fileErrorCause(EPROTO), QStringLiteral("Systemmeldung: ") +
                                                       QString::fromLocal8Bit(std::strerror(EPROTO)) +
                                                       QLatin1Char('.'));
    }

    // A folder that takes no new file, or a file with a second name: the existing
    // file, which the user may write, is written in place. Its room is reserved
    // first, so a new content that does not fit leaves it as it was; only where the
    // file system reserves nothing may a failure leave it incomplete.
    void writtenInPlace_data() {
        QTest::addColumn<int>("why");
        QTest::addColumn<int>("disk");
        QTest::newRow("read-only folder") << int(ReadOnlyFolder) << int(RoomyDisk);
        QTest::newRow("read-only folder, too large for the file")
            << int(ReadOnlyFolder) << int(FileSizeLimited);
        QTest::newRow("second name") << int(SecondName) << int(RoomyDisk);
        QTest::newRow("second name, too large for the file") << int(SecondName) << int(FileSizeLimited);
        QTest::newRow("second name, full disk") << int(SecondName) << int(FullDisk);
        QTest::newRow("second name, a file system that reserves no room")
            << int(SecondName) << int(NoReservations);
        QTest::newRow("second name, nearly full copy-on-write disk")
            << int(SecondName) << int(FullCopyOnWriteDisk);
        QTest::newRow("second name, copy-on-write disk with room")
            << int(SecondName) << int(RoomyCopyOnWriteDisk);
        QTest::newRow("second name, a file system that reserves no room, too large for the file")
            << int(SecondName) << int(NoReservationsSizeLimited);
        QTest::newRow("second name, nearly full ext4 disk") << int(SecondName) << int(NearlyFullExt4Disk);
        // No copy is tried where none could take the file's place: there would be no room for it.
        QTest::newRow("second name, full disk, room in the file")
            << int(SecondName) << int(FullDiskRoomInTheFile);
        QTest::newRow("append-only folder, full disk, room in the file")
            << int(FolderKeepingEntries) << int(FullDiskRoomInTheFile);
    }
    void writtenInPlace() {
        QFETCH(int, why);
        QFETCH(int, disk);
        const bool secondName = why == SecondName;
        // More than one page of text, so that the full disk has no room for it.
        QTemporaryDir models;
        QByteArray kbx = "600\n";
        QByteArray off = "OFF\r\n600 0 99\r\n";
        for (int i = 1; i <= 600; ++i) {
            kbx += QByteArray::number(i) + " 0.5 0.25\n";
            off += QByteArray::number(i) + " 0.5 0.25\r\n";
        }
        kbx += "0\n";
        writeFile(models.filePath(QStringLiteral("many.kbx")), kbx);
        QVERIFY(Module1::laden(models.filePath(QStringLiteral("many.kbx"))));

        QTemporaryDir dir;
        // The disk: the test's own folder, or a file system of the test's own in it.
        QString diskRoot;
        std::optional<LoopDisk> loopDisk;
        if (disk == FullCopyOnWriteDisk || disk == RoomyCopyOnWriteDisk || disk == NearlyFullExt4Disk) {
            const bool ext4 = disk == NearlyFullExt4Disk;
            loopDisk.emplace(dir.filePath(QStringLiteral("disk.img")), dir.filePath(QStringLiteral("loop")),
                             ext4 ? QStringLiteral("ext4") : QStringLiteral("btrfs"),
                             ext4 ? qint64(16) << 20 : qint64(128) << 20);
            if (!loopDisk->problem().isEmpty()) QSKIP(qPrintable(loopDisk->problem()));
            diskRoot = dir.filePath(QStringLiteral("loop"));
        }
        const auto unmount = qScopeGuard([&diskRoot, &dir] {
            if (diskRoot == dir.filePath(QStringLiteral("disk")))
                ::umount2(QFile::encodeName(diskRoot).constData(), MNT_DETACH);
        });
        if (disk == FullDisk || disk == NoReservations || disk == NoReservationsSizeLimited ||
            disk == FullDiskRoomInTheFile) {
            if (::geteuid() != 0) QSKIP("mounting a file system needs root");
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("disk")));
            const QByteArray point = QFile::encodeName(dir.filePath(QStringLiteral("disk")));
            const bool full = disk == FullDisk || disk == FullDiskRoomInTheFile;
            const bool mounted = full ? ::mount("kbx-test", point.constData(), "tmpfs", 0, "size=64k") == 0
                                      : ::mount("kbx-test", point.constData(), "ramfs", 0, nullptr) == 0;
            if (!mounted) QSKIP("the file system cannot be mounted here");
            diskRoot = dir.filePath(QStringLiteral("disk"));
        }
        if (diskRoot.isEmpty()) diskRoot = dir.path();
        // The model's folder, apart from what fills the disk.
        const QString folder = diskRoot + QStringLiteral("/models");
        QVERIFY(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/old.off");
        const QString other = folder + QStringLiteral("/other.off");
        // Longer than the new content, so that the write must cut it and a size limit
        // would stop it within the old length; short on the full disk, so that the
        // new content needs room the old does not have.
        const bool shortOld = disk == FullDisk || disk == NearlyFullExt4Disk;
        writeFile(target, shortOld ? QByteArray("old model") : QByteArray(16000, 'x'));
        // On a copy-on-write disk the old bytes' room is no room for the new: every
        // block written anew needs a free one.
        if (disk == FullDisk || disk == FullCopyOnWriteDisk || disk == NearlyFullExt4Disk ||
            disk == FullDiskRoomInTheFile) {
            // Fill the disk to its last byte; leave some room on ext4, less than the new content needs.
            QFile filler(diskRoot + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(QByteArray(4096, 'f')) > 0) {
            }
            if (disk == NearlyFullExt4Disk) QVERIFY(filler.resize(filler.size() - 4096));
        }
        const auto writable = qScopeGuard([&folder] {
            setAppendOnly(QFile::encodeName(folder), false);
            QFile::setPermissions(folder, kOrdinaryFolder);
        });
        if (why == SecondName)
            QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()) == 0);
        if (why == ReadOnlyFolder) QVERIFY(QFile::setPermissions(folder, kReadOnlyFolder));
        if (why == FolderKeepingEntries && !setAppendOnly(QFile::encodeName(folder), true))
            QSKIP("this file system keeps no append-only flag here");
        const QMap<QByteArray, Entry> before = snapshot(folder);
        m_user->answerSaveDialog(target);
        {
            OrdinaryFileRights rights;
            std::optional<FileSizeLimit> limit;
            if (disk == FileSizeLimited) limit.emplace(100);
            // Lowered once the save has begun, so that its own check lets it start.
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (step == kbx::SaveStep::Writing && disk == NoReservationsSizeLimited && !limit)
                    limit.emplace(100);
            });
            Module1::saveoff();
        }
        QMap<QByteArray, Entry> after = before;
        const bool fits = disk == RoomyDisk || disk == NoReservations || disk == RoomyCopyOnWriteDisk ||
                          disk == FullDiskRoomInTheFile;
        if (fits) {
            after["old.off"].content = off;
            if (secondName) after["other.off"].content = off;
        }
        if (disk == NoReservationsSizeLimited) {
            // Nothing reserved the room, so the write stopped at the limit: the file is
            // new up to there, old after it, and the user is told it may be incomplete.
            after["old.off"].content = off.left(100) + QByteArray(16000 - 100, 'x');
            after["other.off"].content = after["old.off"].content;
        }
        QCOMPARE(describe(snapshot(folder), before), describe(after, before));
        if (fits) {
            QCOMPARE(m_user->errors, QStringList());
            return;
        }
        if (disk == NoReservationsSizeLimited) {
            QCOMPARE(
                m_user->errors,
                QStringList{QStringLiteral("Die Datei „old.off“ kann nicht geschrieben werden.\n\n") +
                            kTooLarge +
                            QStringLiteral(" Damit die vorhandene Datei ihren Besitzer, ihre Rechte, ihre "
                                           "Attribute und alle ihre Namen behält, wurde sie direkt "
                                           "überschrieben; sie ist jetzt möglicherweise unvollständig.")});
            return;
        }
        const QString cause =
            disk == FileSizeLimited ? kTooLarge : QStringLiteral("Der Datenträger ist voll.");
        QCOMPARE(m_user->errors, QStringList{refusal(QStringLiteral("old.off"), cause)});
    }

    // A save onto a FIFO, a socket or a device is refused before anything is
    // opened: it stays as it was (a FIFO gets no byte), and one message says that
    // the file is not an ordinary one. The other files of the export are written.
    void nonRegularTargetRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("node");
        QTest::addColumn<bool>("readOnlyFolder");
        const char* const nodeNames[] = {"FIFO", "socket", "character device"};
        for (int kind : {OffFile, Page, ClassFile, Picture})
            for (int node : {Fifo, Socket, CharDevice})
                QTest::addRow("%s onto a %s", kSaveKindNames[kind], nodeNames[node]) << kind << node << false;
        // Where the folder takes no new file, an existing file would be written in place.
        // (The other class files could not be made there, so class files are left out.)
        for (int kind : {OffFile, Page, Picture})
            QTest::addRow("%s onto a FIFO in a read-only folder", kSaveKindNames[kind])
                << kind << int(Fifo) << true;
    }
    void nonRegularTargetRefused() {
        QFETCH(int, kind);
        QFETCH(int, node);
        QFETCH(bool, readOnlyFolder);
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        const ClassFileResources resources;

        QTemporaryDir dir;
        const QString name = targetOf(kind);
        const QString target = dir.filePath(name);
        const QString problem = makeNode(node, target);
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        // A reader that never blocks: with it a wrong open for writing does not hang the test.
        int reader = -1;
        if (node == Fifo)
            QVERIFY((reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK)) >= 0);
        const auto closeReader = qScopeGuard([reader] {
            if (reader >= 0) ::close(reader);
        });
        // The OFF file of a page or class file export, there before and writable.
        if (readOnlyFolder && kind != OffFile && kind != Picture)
            writeFile(dir.filePath(QStringLiteral("cube.off")), "old");
        const struct stat before = statOf(target);
        if (readOnlyFolder) QVERIFY(QFile::setPermissions(dir.path(), kReadOnlyFolder));
        const auto writable = qScopeGuard([&dir] { QFile::setPermissions(dir.path(), kOrdinaryFolder); });
        {
            std::optional<OrdinaryFileRights> rights;
            if (readOnlyFolder) rights.emplace();
            saveInto(kind, QDir(dir.path()), *m_user);
        }
        const struct stat after = statOf(target);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
        QCOMPARE(after.st_size, before.st_size);
        if (reader >= 0) {
            char byte = 0;
            QVERIFY2(::read(reader, &byte, 1) <= 0, "the FIFO received bytes");
        }
        QCOMPARE(m_user->errors,
                 QStringList{QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.\n\nDas ist keine "
                                            "gewöhnliche Datei. Eine vorhandene Datei dieses Namens bleibt "
                                            "unverändert.")
                                 .arg(name)});
        // The rest of the export is written; no temporary file is left behind.
        const QByteArray off = readAll(exportFixture(QStringLiteral("one_record.off")));
        QStringList files;
        if (kind == Page || kind == ClassFile) {
            QCOMPARE(readAll(dir.filePath(QStringLiteral("cube.off"))), off);
            files.append(QStringLiteral("cube.off"));
        }
        if (kind == ClassFile && !readOnlyFolder) {
            for (const char* other : {"Viewer41.class", "Matrix3D.class", "OOGL_OFF.class"}) {
                QCOMPARE(readAll(dir.filePath(QLatin1String(other))), QByteArray("bytes of ") + other);
                files.append(QLatin1String(other));
            }
        }
        files.append(name);
        files.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files);
    }

    // A symbolic link to a file is written through: the file it points to gets
    // the new content and the link stays a link, also where that file's folder
    // takes no new file and the file is written in place.
    void linkToAFileWrittenThrough_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("readOnlyFolder");
        for (int kind : {OffFile, Page, ClassFile, Picture}) {
            QTest::addRow("%s", kSaveKindNames[kind]) << kind << false;
            QTest::addRow("%s, the file's folder read-only", kSaveKindNames[kind]) << kind << true;
        }
    }
    void linkToAFileWrittenThrough() {
        QFETCH(int, kind);
        QFETCH(bool, readOnlyFolder);
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        const ClassFileResources resources;

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        const QString name = targetOf(kind);
        const QString real = dir.filePath(QStringLiteral("real/") + name);
        const QString link = dir.filePath(name);
        writeFile(real, QByteArray(4096, 'x'));
        QVERIFY(QFile::link(QStringLiteral("real/") + name, link));
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("real")), kReadOnlyFolder));
        const auto writable = qScopeGuard(
            [&dir] { QFile::setPermissions(dir.filePath(QStringLiteral("real")), kOrdinaryFolder); });
        {
            std::optional<OrdinaryFileRights> rights;
            if (readOnlyFolder) rights.emplace();
            saveInto(kind, QDir(dir.path()), *m_user);
        }
        QCOMPARE(m_user->errors, QStringList());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::symLinkTarget(link), QFileInfo(real).absoluteFilePath());
        QCOMPARE(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{name});
        const QByteArray written = readAll(real);
        if (kind == OffFile) QCOMPARE(written, readAll(exportFixture(QStringLiteral("one_record.off"))));
        if (kind == Page) QCOMPARE(written, kbx::appletPage(QStringLiteral("cube.off")));
        if (kind == ClassFile) QCOMPARE(written, QByteArray("bytes of Face.class"));
        if (kind == Picture) QVERIFY(written.startsWith("\x89PNG\r\n\x1A\n"));
    }

    // A save writes the file the system itself opens for the chosen name, and that
    // file keeps everything but its bytes: owner, group, mode, extended attributes
    // and ACL, every name it has. A name the system refuses to resolve is refused
    // with one message, and nothing changes.
    void savesWhatTheSystemOpens_data() {
        QTest::addColumn<int>("tree");
        QTest::newRow("up from a linked folder") << int(UpFromLinkedFolder);
        QTest::newRow("link up from a linked folder") << int(LinkUpFromLinkedFolder);
        QTest::newRow("same, its file not there yet") << int(DanglingLinkUpFromLinkedFolder);
        QTest::newRow("link to a file not there yet, up from a linked folder")
            << int(DanglingLinkUpFromItsLinkedFolder);
        QTest::newRow("link to itself") << int(SelfLink);
        QTest::newRow("link on a mount that follows none") << int(LinkOnAMountThatFollowsNone);
        QTest::newRow("another user's file, saved by a group member") << int(OtherOwnerSavedByGroupMember);
        QTest::newRow("another user's file, saved by root") << int(OtherOwnerSavedByRoot);
        QTest::newRow("file with two names") << int(TwoNames);
        QTest::newRow("Latin-1 folder through a link, the lookalike beside it") << int(Latin1Folder);
        QTest::newRow("same, a new file") << int(Latin1FolderNewFile);
        QTest::newRow("link to a file not there yet in a Latin-1 folder")
            << int(DanglingLinkIntoLatin1Folder);
        QTest::newRow("file with an ACL") << int(AclFile);
        QTest::newRow("file with a user attribute") << int(UserAttribute);
        QTest::newRow("attribute its owner may not set") << int(UncopiableAttribute);
        QTest::newRow("own set-ID file, saved by its owner") << int(OwnSetIdFile);
        QTest::newRow("same, with two names") << int(OwnSetIdFileWithTwoNames);
        QTest::newRow("250-byte name") << int(LongName);
        QTest::newRow("file mounted on its own") << int(MountedOnItsOwn);
        QTest::newRow("own write-protected file") << int(OwnWriteProtectedFile);
        QTest::newRow("own write-protected file with two names") << int(OwnWriteProtectedFileWithTwoNames);
        QTest::newRow("another user's write-protected file, saved by root")
            << int(WriteProtectedFileSavedByRoot);
        QTest::newRow("append-only folder") << int(AppendOnlyFolder);
        QTest::newRow("writable file mounted into a read-only folder") << int(MountedIntoReadOnlyFolder);
        QTest::newRow("folder its owner may write but not read") << int(UnreadableFolder);
        QTest::newRow("another user's file in a shared sticky folder, saved by root")
            << int(StickyFolderOtherUsersFile);
        QTest::newRow("the folder owner's file in a shared sticky folder") << int(StickyFolderOwnersFile);
        QTest::newRow("own file in a shared sticky folder") << int(StickyFolderOwnFile);
        QTest::newRow("another user's file in a sticky folder only the group writes")
            << int(StickyFolderNotSharedWithOthers);
        QTest::newRow("another user's file in a folder all may write, not sticky")
            << int(FolderAllMayWriteNotSticky);
        QTest::newRow("write-only file with a user attribute") << int(WriteOnlyFileWithAttribute);
        QTest::newRow("file with inode flags") << int(InodeFlagsFile);
        QTest::newRow("folder that gives new files a flag the file lacks") << int(FolderFlagTheFileLacks);
        QTest::newRow("file with a quota project") << int(ProjectFile);
        QTest::newRow("file without copy-on-write on btrfs") << int(NoCowFileOnBtrfs);
        QTest::newRow("file in a folder without copy-on-write on btrfs") << int(FileInANoCowFolderOnBtrfs);
        QTest::newRow("folder with a default ACL, the file without one") << int(DefaultAclFolder);
        QTest::newRow("large file on a disk that keeps small files inline")
            << int(LargeFileWhereSmallOnesAreInline);
    }
    void savesWhatTheSystemOpens() {
        QFETCH(int, tree);
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        const ClassFileResources resources;

        // Other users act in a folder they can reach, where there is one.
        const ReachableFolder reachable;
        const QTemporaryDir temporary;
        const QString dir = reachable.isValid() ? reachable.path() : temporary.path();
        QTemporaryDir images;
        const Expected expected = buildTree(tree, QDir(dir), QDir(images.path()));
        const auto undo = qScopeGuard([&expected, &dir] {
            for (const QByteArray& folder : expected.appendOnly) setAppendOnly(folder, false);
            for (auto point = expected.mounts.crbegin(); point != expected.mounts.crend(); ++point)
                ::umount2(point->constData(), MNT_DETACH);
            emptyTree(dir);
        });
        if (!expected.skip.isEmpty()) QSKIP(qPrintable(expected.skip));
        if (expected.savedBy && !reachable.isValid()) QSKIP(qPrintable(reachable.whyNot()));

        const QMap<QByteArray, Entry> before = snapshot(dir);
        const KeptOpen keptOpen(dir, before);
        QMap<QByteArray, Entry> after = before;
        const uid_t uid = expected.savedBy ? expected.savedBy->first : ::geteuid();
        const gid_t gid = expected.savedBy ? expected.savedBy->second : ::getegid();
        for (auto it = expected.written.cbegin(); it != expected.written.cend(); ++it) {
            if (!after.contains(it.key()))
                after.insert(it.key(), Entry{'f', newFileMode(), uid, gid, 1, 0, {}, {}});
            after[it.key()].content = it.value();
            if (!expected.inPlace.contains(it.key())) after[it.key()].inode = 0;
        }
        m_user->answerSaveDialog(QDir(dir).filePath(expected.chosen));
        Module1::htmlsave = expected.page;
        Module1::javasave = expected.classFiles;
        // The mode of every file as the save starts writing it.
        QMap<ino_t, mode_t> modeWhileWritten;
        {
            const SaveObserver observer([&modeWhileWritten](kbx::SaveStep step, int fd) {
                struct stat st {};
                if (step == kbx::SaveStep::Writing && ::fstat(fd, &st) == 0)
                    modeWhileWritten.insert(st.st_ino, st.st_mode & 07777);
            });
            std::optional<ThreadUser> user;
            if (expected.savedBy) user.emplace(expected.savedBy->first, expected.savedBy->second);
            Module1::saveoff();
        }
        Module1::htmlsave = false;
        Module1::javasave = false;
        const QMap<QByteArray, Entry> now = snapshot(dir);
        QCOMPARE(describe(now, before), describe(after, before));
        QCOMPARE(m_user->errors, expected.errors);
        // A copy that takes a file's place holds its new bytes for no one but the
        // file's owner until it has everything else of the file.
        for (auto it = expected.written.cbegin(); it != expected.written.cend(); ++it) {
            if (!before.contains(it.key()) || expected.inPlace.contains(it.key())) continue;
            const ino_t copy = now.value(it.key()).inode;
            QVERIFY2(modeWhileWritten.contains(copy), it.key().constData());
            QVERIFY2((modeWhileWritten[copy] & 077) == 0,
                     qPrintable(QStringLiteral("%1 was written with mode %2")
                                    .arg(QString::fromLatin1(it.key()),
                                         QString::number(modeWhileWritten[copy], 8))));
        }
    }

    // A file changed by someone else while it is saved is left as they left it,
    // and the save says so; no copy or new file stays, none appears where the
    // system would not lead. Each change is made at a moment the save reaches: right
    // after the system's answer, between the look at the file and its opening, before
    // the copy takes its place, before the first byte written in place, and before a
    // new file takes its name. Each field the save compares has a change that moves
    // it alone where it matters.
    void changeMeanwhileLeftAlone_data() {
        QTest::addColumn<int>("meddling");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("target");
        using kbx::SaveStep;
        const auto add = [](int meddling, SaveStep step, int target, const char* when) {
            QTest::addRow("%s %s", kMeddlingNames[meddling], when) << meddling << int(step) << target;
        };
        for (int m : {SwappedForAnother, FolderMoved})
            add(m, SaveStep::Resolved, ReplacedFile, "after the system's answer");
        for (int m : {LinkPutWhereNoneIsFollowed, LoopPut})
            add(m, SaveStep::Resolved, NewFile, "after the system's answer");
        for (int m : {SwappedForAnother, FifoPut, LinkPutAtTheName, ModeChanged, OwnerChanged, GroupChanged,
                      GrownTimeKept, RewrittenSameSize, NameAdded})
            add(m, SaveStep::Located, ReplacedFile, "between the look and the opening");
        for (int m : {ModeChanged, OwnerChanged, ContentChanged, GrownTimeKept, RewrittenSameSize, NameAdded,
                      AttributeSet, MountedOver}) {
            add(m, SaveStep::Replacing, ReplacedFile, "before the copy takes its place");
            add(m, SaveStep::Writing, FileWithTwoNames, "before the first byte in place");
        }
        add(FolderSwapped, SaveStep::Writing, NewFile, "while the new file is written");
        add(FolderSwapped, SaveStep::Naming, NewFile, "before the new file takes its name");
        add(FilePutAtTheName, SaveStep::Naming, NewFile, "before the new file takes its name");
    }
    void changeMeanwhileLeftAlone() {
        QFETCH(int, meddling);
        QFETCH(int, step);
        QFETCH(int, target);
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        QList<QByteArray> mounts;
        const auto unmount = qScopeGuard([&mounts] {
            for (const QByteArray& point : mounts) ::umount2(point.constData(), MNT_DETACH);
        });
        const bool root = ::geteuid() == 0;
        if ((meddling == OwnerChanged || meddling == GroupChanged) && !root)
            QSKIP("giving a file away needs root");
        if (meddling == MountedOver && !root) QSKIP("mounting needs root");
        QString chosen = QStringLiteral("x.off");
        QByteArray watched = base;
        QList<QByteArray> names;  // the names of the file the save writes
        if (target != NewFile) {
            // The other file is alike in all but its identity, and its content.
            writeFile(dir.filePath(QStringLiteral("x.off")), "old model");
            writeFile(dir.filePath(QStringLiteral("other.off")), "other mod");
            QVERIFY(::chmod((base + "x.off").constData(), 0644) == 0 &&
                    ::chmod((base + "other.off").constData(), 0644) == 0);
            const struct stat old = statOf(dir.filePath(QStringLiteral("x.off")));
            const timespec times[2] = {old.st_atim, old.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, (base + "other.off").constData(), times, 0) == 0);
            names = {"x.off"};
        }
        if (target == FileWithTwoNames) {
            QVERIFY(::link((base + "x.off").constData(), (base + "y.off").constData()) == 0);
            names.append("y.off");
        }
        if (meddling == LinkPutWhereNoneIsFollowed) {
            if (!root) QSKIP("mounting needs root");
            QVERIFY(::mkdir((base + "shared").constData(), 0755) == 0 &&
                    ::mkdir((base + "mine").constData(), 0755) == 0);
            if (::mount("kbx-test", (base + "shared").constData(), "tmpfs", MS_NOSYMFOLLOW, nullptr) != 0)
                QSKIP("a tmpfs that follows no link cannot be mounted here");
            mounts.append(base + "shared");
            chosen = QStringLiteral("shared/new.off");
            watched = base + "mine";
        }
        if (meddling == FilePutAtTheName || meddling == LoopPut) chosen = QStringLiteral("new.off");
        if (meddling == FolderMoved) {
            QVERIFY(::mkdir((base + "sub").constData(), 0755) == 0 &&
                    ::rename((base + "x.off").constData(), (base + "sub/x.off").constData()) == 0);
            chosen = QStringLiteral("sub/x.off");
        }
        if (meddling == LinkPutAtTheName) {
            QVERIFY(::mkdir((base + "mine").constData(), 0755) == 0);
            writeFile(dir.filePath(QStringLiteral("mine/their.off")), "their model");
            watched = base + "mine";
        }
        if (meddling == FolderSwapped) {
            QVERIFY(::mkdir((base + "f1").constData(), 0755) == 0 &&
                    ::mkdir((base + "f2").constData(), 0755) == 0);
            QVERIFY(::symlink("f1", (base + "a").constData()) == 0);
            chosen = QStringLiteral("a/new.off");
            watched = base + "f1";
        }
        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        const KeptOpen keptOpen(dir.path(), before);
        QMap<QByteArray, Entry> after = before;
        const auto everyName = [&](const std::function<void(Entry&)>& change) {
            for (const QByteArray& name : names) change(after[name]);
        };
        const QByteArray file = base + "x.off";
        bool done = false;
        std::function<void()> meddle;
        switch (meddling) {
            case ModeChanged:
                meddle = [&] { done = ::chmod(file.constData(), 0600) == 0; };
                everyName([](Entry& e) { e.mode = 0600; });
                break;
            case OwnerChanged:
                meddle = [&] { done = ::chown(file.constData(), kOwner, gid_t(-1)) == 0; };
                everyName([](Entry& e) { e.uid = kOwner; });
                break;
            case GroupChanged:
                meddle = [&] { done = ::chown(file.constData(), uid_t(-1), kGroup) == 0; };
                everyName([](Entry& e) { e.gid = kGroup; });
                break;
            case FolderMoved:
                meddle = [&] {
                    done = ::rename((base + "sub").constData(), (base + "moved").constData()) == 0;
                };
                after.insert("moved", after.take("sub"));
                after.insert("moved/x.off", after.take("sub/x.off"));
                break;
            case LoopPut:
                meddle = [&] { done = ::symlink("new.off", (base + "new.off").constData()) == 0; };
                after.insert("new.off", Entry{'l', 0777, ::geteuid(), ::getegid(), 1, 0, "new.off", {}});
                break;
            case LinkPutAtTheName:
                meddle = [&] {
                    done = ::symlink("mine/their.off", (base + "link").constData()) == 0 &&
                           ::rename((base + "link").constData(), file.constData()) == 0;
                };
                after["x.off"] = Entry{'l', 0777, ::geteuid(), ::getegid(), 1, 0, "mine/their.off", {}};
                break;
            case MountedOver:
                meddle = [&] {
                    done = ::mount((base + "other.off").constData(), file.constData(), nullptr, MS_BIND,
                                   nullptr) == 0;
                    if (done) mounts.append(file);
                };
                after["x.off"] = after["other.off"];
                break;
            case ContentChanged:
                meddle = [&] { done = writeBytes(file, "changed by another"); };
                everyName([](Entry& e) { e.content = "changed by another"; });
                break;
            case GrownTimeKept:
                meddle = [&] {
                    struct stat then {};
                    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    done = fd >= 0 && ::fstat(fd, &then) == 0 && ::write(fd, " and more", 9) == 9;
                    if (done) {
                        const timespec times[2] = {then.st_atim, then.st_mtim};
                        done = ::futimens(fd, times) == 0;
                    }
                    if (fd >= 0) ::close(fd);
                };
                everyName([](Entry& e) { e.content = "old model and more"; });
                break;
            case RewrittenSameSize:
                meddle = [&] {
                    struct stat then {};
                    done = ::stat(file.constData(), &then) == 0 && writeBytes(file, "their mod");
                    timespec times[2] = {then.st_atim, then.st_mtim};
                    times[1].tv_sec += 1;
                    done = done && ::utimensat(AT_FDCWD, file.constData(), times, 0) == 0;
                };
                everyName([](Entry& e) { e.content = "their mod"; });
                break;
            case NameAdded:
                meddle = [&] { done = ::link(file.constData(), (base + "z.off").constData()) == 0; };
                after.insert("z.off", after["x.off"]);
                names.append("z.off");
                everyName([&names](Entry& e) { e.links = names.size(); });
                break;
            case AttributeSet:
                meddle = [&] {
                    waitForTheDiskClock(base, file);
                    done = ::setxattr(file.constData(), "user.kbx", "1", 1, 0) == 0;
                };
                everyName([](Entry& e) { e.attributes.insert("user.kbx", "1"); });
                break;
            case SwappedForAnother:
                meddle = [&] { done = ::rename((base + "other.off").constData(), file.constData()) == 0; };
                after["x.off"] = after.take("other.off");
                break;
            case FifoPut:
                meddle = [&] {
                    done = ::mkfifo((base + "fifo").constData(), 0600) == 0 &&
                           ::chmod((base + "fifo").constData(), 0644) == 0 &&
                           ::rename((base + "fifo").constData(), file.constData()) == 0;
                };
                after["x.off"] = Entry{'?', 0644, ::geteuid(), ::getegid(), 1, 0, {}, {}};
                break;
            case LinkPutWhereNoneIsFollowed:
                // The name was not there when the system answered; then a link to a
                // file not there yet appears, which the system does not follow.
                meddle = [&] {
                    done = ::symlink((base + "mine/new.off").constData(),
                                     (base + "shared/new.off").constData()) == 0;
                };
                after.insert("shared/new.off", Entry{'l', 0777, 0, 0, 1, 0, base + "mine/new.off", {}});
                break;
            case FilePutAtTheName:
                meddle = [&] {
                    done = writeBytes(base + "new.off", "their model") &&
                           ::chmod((base + "new.off").constData(), 0644) == 0;
                };
                after.insert("new.off", Entry{'f', 0644, ::geteuid(), ::getegid(), 1, 0, "their model", {}});
                break;
            case FolderSwapped:
                meddle = [&] {
                    done = ::unlink((base + "a").constData()) == 0 &&
                           ::symlink("f2", (base + "a").constData()) == 0;
                };
                after["a"].content = "f2";
                break;
        }
        // Nothing appears where the system would not lead, and nothing of someone
        // else's is even opened.
        std::optional<FolderWatch> watch;
        if (meddling == LinkPutWhereNoneIsFollowed ||
            (target == NewFile && step == int(kbx::SaveStep::Writing)))
            watch.emplace(watched);
        if (meddling == LinkPutAtTheName) watch.emplace(watched, IN_OPEN);
        m_user->answerSaveDialog(dir.filePath(chosen));
        {
            const SaveObserver observer([&](kbx::SaveStep reached, int) {
                if (reached == kbx::SaveStep(step) && meddle) std::exchange(meddle, nullptr)();
            });
            // An open that waits for a FIFO's reader would wait for ever.
            ::alarm(60);
            Module1::saveoff();
            ::alarm(0);
        }
        const QList<QByteArray> touched = watch ? watch->appeared() : QList<QByteArray>();
        QVERIFY2(!meddle, "the save never reached the moment of the change");
        if (!done && meddling == AttributeSet) QSKIP("this file system keeps no user attributes");
        QVERIFY2(done, "the change could not be made");
        QMap<QByteArray, Entry> now = snapshot(dir.path());
        // A link's owner and inode are the system's choice.
        if (now.contains("shared/new.off")) {
            now["shared/new.off"].uid = now["shared/new.off"].gid = 0;
            now["shared/new.off"].inode = 0;
        }
        QCOMPARE(describe(now, before), describe(after, before));
        QCOMPARE(m_user->errors, QStringList{refusal(QFileInfo(chosen).fileName(), kChanged)});
        QCOMPARE(touched, QList<QByteArray>());
    }

    // A file written in place gets back the set-ID bits the system cleared for the
    // write, and only while nobody changed its mode since: a writer the system
    // clears nothing for (root) sets nothing back, a set-group-ID bit without
    // group execution is not cleared for a member of the group, and a mode set
    // meanwhile stands.
    void inPlaceSetsBackOnlyTheClearedSetIdBits_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("writer");
        QTest::addColumn<int>("meanwhile");  // the mode its owner sets after the write; -1 none
        QTest::addColumn<int>("expected");
        QTest::newRow("written by its owner") << 06755 << int(Owner) << -1 << 06755;
        QTest::newRow("its owner takes the others' rights meanwhile") << 06755 << int(Owner) << 0700 << 0700;
        QTest::newRow("written by root, its owner clears the set-ID bits meanwhile")
            << 06755 << int(Root) << 0755 << 0755;
        QTest::newRow("set-group-ID without group execution, its owner in the group, cleared meanwhile")
            << 02745 << int(OwnerInTheGroupAsEffectiveOnly) << 0745 << 0745;
        // The system clears both for a writer outside the group, and lets its owner
        // set back only the set-user-ID bit.
        QTest::newRow("both without group execution, written by its owner outside the group")
            << 06646 << int(OwnerOutsideTheGroup) << -1 << 04646;
    }
    void inPlaceSetsBackOnlyTheClearedSetIdBits() {
        QFETCH(int, mode);
        QFETCH(int, writer);
        QFETCH(int, meanwhile);
        QFETCH(int, expected);
        const bool root = ::geteuid() == 0;
        if (writer != Owner && !root) QSKIP("this writer needs root");
        // Its owner acts in a folder it can reach.
        const ReachableFolder dir;
        if (!dir.isValid()) QSKIP(qPrintable(dir.whyNot()));
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        QVERIFY(::mkdir((base + "own").constData(), 0755) == 0);
        writeFile(dir.filePath(QStringLiteral("own/x.off")), "old model");
        QVERIFY(::link((base + "own/x.off").constData(), (base + "own/y.off").constData()) == 0);
        if (root) {
            QVERIFY(own(dir.path(), 0, 0, 0755) &&
                    own(dir.filePath(QStringLiteral("own")), kOwner, kGroup, 0755));
            QVERIFY(::chown((base + "own/x.off").constData(), kOwner, kGroup) == 0);
        }
        QVERIFY(::chmod((base + "own/x.off").constData(), mode) == 0);
        if ((statOf(dir.filePath(QStringLiteral("own/x.off"))).st_mode & 07777) != mode_t(mode))
            QSKIP("the set-ID bits could not be set");
        bool changed = meanwhile < 0;
        std::optional<kbx::SaveFailure> failure;
        {
            std::optional<ThreadUser> user;
            if (root && writer == Owner) user.emplace(kOwner, kGroup);
            if (writer == OwnerInTheGroupAsEffectiveOnly) user.emplace(kOwner, kGroup, false);
            if (writer == OwnerOutsideTheGroup) user.emplace(kOwner, kOtherGroup);
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (step == kbx::SaveStep::WrittenInPlace && meanwhile >= 0)
                    changed = ::chmod((base + "own/x.off").constData(), meanwhile) == 0;
            });
            failure = kbx::saveFile(dir.filePath(QStringLiteral("own/x.off")), QByteArray("new model"));
        }
        QVERIFY2(!failure, failure ? qPrintable(kbx::failureMessage(*failure)) : "");
        QVERIFY(changed);
        QCOMPARE(readAll(dir.filePath(QStringLiteral("own/y.off"))), QByteArray("new model"));
        QCOMPARE(QString::number(statOf(dir.filePath(QStringLiteral("own/x.off"))).st_mode & 07777, 8),
                 QString::number(expected, 8));
    }

    // On a disk that keeps whole seconds, a file moved away and another put at its
    // name within one second keeps all the save compares of it, its change time
    // too: the save looks at the name as well, before the copy takes the file's
    // place and before the first byte written in place.
    void aFileMovedAwayWithinASecondIsLeftAlone_data() {
        QTest::addColumn<int>("target");
        for (int target : {ReplacedFile, FileWithTwoNames})
            QTest::addRow("%s", kSaveTargetNames[target]) << target;
    }
    void aFileMovedAwayWithinASecondIsLeftAlone() {
        QFETCH(int, target);
        QTemporaryDir dir;
        const LoopDisk disk(dir.filePath(QStringLiteral("ext4.img")), dir.filePath(QStringLiteral("disk")),
                            QStringLiteral("ext4"), qint64(16) << 20,
                            {QStringLiteral("-I"), QStringLiteral("128")});
        if (!disk.problem().isEmpty()) QSKIP(qPrintable(disk.problem()));
        const QByteArray base = QFile::encodeName(dir.filePath(QStringLiteral("disk"))) + '/';
        // All below within the second that begins now.
        for (const time_t then = ::time(nullptr); ::time(nullptr) == then;) ::usleep(1000);
        QVERIFY(writeBytes(base + "x.off", "old model") && writeBytes(base + "other.off", "other mod"));
        if (target == FileWithTwoNames)
            QVERIFY(::link((base + "x.off").constData(), (base + "y.off").constData()) == 0);
        const struct stat old = statOf(QFile::decodeName(base + "x.off"));
        const QMap<QByteArray, Entry> before = snapshot(base);
        const KeptOpen keptOpen(QFile::decodeName(base), before);
        const kbx::SaveStep when = target == ReplacedFile ? kbx::SaveStep::Replacing : kbx::SaveStep::Writing;
        bool moved = false;
        std::optional<kbx::SaveFailure> failure;
        {
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (step == when && !moved)
                    moved = ::rename((base + "x.off").constData(), (base + "moved.off").constData()) == 0 &&
                            ::rename((base + "other.off").constData(), (base + "x.off").constData()) == 0;
            });
            failure = kbx::saveFile(QFile::decodeName(base + "x.off"), QByteArray("new model"));
        }
        QVERIFY(moved);
        if (statOf(QFile::decodeName(base + "moved.off")).st_ctim.tv_sec != old.st_ctim.tv_sec)
            QSKIP("the second ended before the file was moved");
        QVERIFY(failure);
        QCOMPARE(kbx::failureMessage(*failure), refusal(QStringLiteral("x.off"), kChanged));
        QMap<QByteArray, Entry> after = before;
        after.insert("moved.off", after.take("x.off"));
        after.insert("x.off", after.take("other.off"));
        QCOMPARE(describe(snapshot(base), before), describe(after, before));
    }

    // A save killed at any point it reaches leaves nothing that was not there: a
    // new file and a copy have no name until they are complete. Killed once the
    // bytes are in place, the file holds them.
    void aKilledSaveLeavesNothing_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("written");
        using kbx::SaveStep;
        const char* const stepNames[] = {
            "after the system's answer", "after the look",         "while writing", "before naming",
            "before the replace",        "after writing in place", "once placed"};
        const auto add = [&](int target, SaveStep step, bool written) {
            QTest::addRow("%s, killed %s", kSaveTargetNames[target], stepNames[int(step)])
                << target << int(step) << written;
        };
        for (SaveStep step : {SaveStep::Resolved, SaveStep::Located, SaveStep::Writing, SaveStep::Naming})
            add(NewFile, step, false);
        add(NewFile, SaveStep::Placed, true);
        for (SaveStep step : {SaveStep::Resolved, SaveStep::Located, SaveStep::Writing, SaveStep::Replacing})
            add(ReplacedFile, step, false);
        add(ReplacedFile, SaveStep::Placed, true);
        for (SaveStep step : {SaveStep::Resolved, SaveStep::Located, SaveStep::Writing})
            add(FileWithTwoNames, step, false);
        add(FileWithTwoNames, SaveStep::WrittenInPlace, true);
    }
    void aKilledSaveLeavesNothing() {
        QFETCH(int, target);
        QFETCH(int, step);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString name = makeSaveTarget(dir.path(), target);
        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        const KeptOpen keptOpen(dir.path(), before);
        const QByteArray bytes = "new model";
        const pid_t child = ::fork();
        if (child == 0) {
            // As "Force Quit" ends it: nothing of it runs any more.
            kbx::setSaveObserverForTests([step](kbx::SaveStep reached, int) {
                if (reached == kbx::SaveStep(step)) ::kill(::getpid(), SIGKILL);
            });
            (void)kbx::saveFile(name, bytes);
            ::_exit(0);
        }
        int status = 0;
        QVERIFY(child > 0 && ::waitpid(child, &status, 0) == child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save never reached the point");
        QMap<QByteArray, Entry> after = before;
        if (written) {
            if (target == NewFile)
                after.insert("x.off", Entry{'f', newFileMode(), ::geteuid(), ::getegid(), 1, 0, {}, {}});
            for (const QByteArray& name : {QByteArray("x.off"), QByteArray("y.off")}) {
                if (!after.contains(name)) continue;
                after[name].content = bytes;
                if (target == ReplacedFile) after[name].inode = 0;
            }
        }
        QCOMPARE(describe(snapshot(dir.path()), before), describe(after, before));
    }

    // On an overlay (a container's or a live system's), a file of the lower layer
    // is copied up when it is opened for writing, which moves its change time only:
    // the first save of it works as every later one.
    void overlayFileSavedTheFirstTime() {
        if (::geteuid() != 0) QSKIP("mounting needs root");
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        for (const char* folder : {"lower", "upper", "work", "merged"})
            QVERIFY(::mkdir((base + folder).constData(), 0755) == 0);
        writeFile(dir.filePath(QStringLiteral("lower/x.off")), "old model");
        const QByteArray layers =
            "lowerdir=" + base + "lower,upperdir=" + base + "upper,workdir=" + base + "work";
        if (::mount("kbx-test", (base + "merged").constData(), "overlay", 0, layers.constData()) != 0)
            QSKIP("an overlay cannot be mounted here");
        const auto unmount = qScopeGuard([&base] { ::umount2((base + "merged").constData(), MNT_DETACH); });
        const QMap<QByteArray, Entry> before = snapshot(base + "merged");
        const std::optional<kbx::SaveFailure> failure =
            kbx::saveFile(dir.filePath(QStringLiteral("merged/x.off")), QByteArray("new model"));
        QVERIFY2(!failure, failure ? qPrintable(kbx::failureMessage(*failure)) : "");
        QMap<QByteArray, Entry> after = before;
        after["x.off"].content = "new model";
        after["x.off"].inode = 0;
        QCOMPARE(describe(snapshot(base + "merged"), before), describe(after, before));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("lower/x.off"))), QByteArray("old model"));
    }

    // A copy that cannot take the file's place, for any reason but the system's
    // refusal to replace that file, leaves the file as it was, and no copy: the
    // file is not written in place over a folder made read-only or a failing disk.
    void aReplaceThatCannotFinishLeavesTheFile_data() {
        QTest::addColumn<bool>("diskFails");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder made read-only before the copy takes its place") << false << kNoRight;
        QTest::newRow("disk failing before the copy takes its place") << true << kDiskError;
    }
    void aReplaceThatCannotFinishLeavesTheFile() {
        QFETCH(bool, diskFails);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        std::optional<LoopDisk> disk;
        QString folder = dir.filePath(QStringLiteral("m"));
        if (diskFails) {
            disk.emplace(dir.filePath(QStringLiteral("ext4.img")), dir.filePath(QStringLiteral("disk")),
                         QStringLiteral("ext4"), qint64(16) << 20);
            if (!disk->problem().isEmpty()) QSKIP(qPrintable(disk->problem()));
            folder = dir.filePath(QStringLiteral("disk/m"));
        }
        QVERIFY(QDir().mkdir(folder));
        const QByteArray name = QFile::encodeName(folder) + "/x.off";
        QVERIFY(writeBytes(name, "old model"));
        ::sync();
        const QMap<QByteArray, Entry> before = snapshot(folder);
        const auto writable = qScopeGuard([&folder] { QFile::setPermissions(folder, kOrdinaryFolder); });
        bool done = false;
        std::optional<kbx::SaveFailure> failure;
        {
            OrdinaryFileRights rights;
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (step != kbx::SaveStep::Replacing || done) return;
                done = diskFails ? shutDownDisk(folder) : QFile::setPermissions(folder, kReadOnlyFolder);
            });
            failure = kbx::saveFile(QFile::decodeName(name), QByteArray("new model"));
        }
        if (diskFails && !done) QSKIP("this disk cannot be shut down");
        QVERIFY(done);
        QVERIFY(failure);
        QCOMPARE(kbx::failureMessage(*failure), refusal(QStringLiteral("x.off"), cause));
        QFile::setPermissions(folder, kOrdinaryFolder);
        if (disk) QVERIFY(disk->remount());
        QCOMPARE(describe(snapshot(folder), before), describe(before, before));
    }

    // A file another program holds is refused with the reason in German: a
    // program that runs, a file another program holds a lease on.
    void busyFileRefused_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a program that runs")
            << true << QStringLiteral("Die Datei ist ein Programm, das gerade läuft.");
        QTest::newRow("a file another program holds a lease on")
            << false
            << QStringLiteral(
                   "Ein anderes Programm hält die Datei gerade fest; versuchen Sie es später noch einmal.");
    }
    void busyFileRefused() {
        QFETCH(bool, running);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("x.off"));
        QProcess program;
        int leased = -1;
        struct sigaction wasIo {};
        const auto release = qScopeGuard([&] {
            program.kill();
            program.waitForFinished();
            if (leased >= 0) {
                ::fcntl(leased, F_SETLEASE, F_UNLCK);
                ::close(leased);
                ::sigaction(SIGIO, &wasIo, nullptr);
            }
        });
        if (running) {
            const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
            QVERIFY(!sleep.isEmpty() && QFile::copy(sleep, name));
            QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            program.start(name, {QStringLiteral("60")});
            if (!program.waitForStarted()) QSKIP("no program may run from the temporary folder");
        } else {
            writeFile(name, "old model");
            // The holder is told to let go, with SIGIO: this test holds it.
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGIO, &ignore, &wasIo);
            leased = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(leased >= 0);
            if (::fcntl(leased, F_SETLEASE, F_RDLCK) != 0) QSKIP("this file system grants no leases");
        }
        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        const std::optional<kbx::SaveFailure> failure = kbx::saveFile(name, QByteArray("new model"));
        QVERIFY(failure);
        QCOMPARE(kbx::failureMessage(*failure), refusal(QStringLiteral("x.off"), cause));
        QCOMPARE(describe(snapshot(dir.path()), before), describe(before, before));
    }

    // The process's file size limit: a file of exactly its size is saved, as a new
    // file, by a copy and in place. Lowered below it once the save has begun, the
    // write fails and the program does not die of it; nothing is left, an old
    // file stays as it was.
    void theFileSizeLimit_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("lowered");
        for (int target : {NewFile, ReplacedFile, FileWithTwoNames}) {
            QTest::addRow("%s of exactly the limit", kSaveTargetNames[target]) << target << false;
            QTest::addRow("%s, the limit lowered while writing", kSaveTargetNames[target]) << target << true;
        }
    }
    void theFileSizeLimit() {
        QFETCH(int, target);
        QFETCH(bool, lowered);
        QTemporaryDir dir;
        const QString name = makeSaveTarget(dir.path(), target);
        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        const QByteArray bytes = "OFF\r\n0 0 99\r\n";
        std::optional<kbx::SaveFailure> failure;
        {
            std::optional<FileSizeLimit> limit;
            if (!lowered) limit.emplace(bytes.size());
            const SaveObserver observer([&limit](kbx::SaveStep step, int) {
                if (step == kbx::SaveStep::Writing && !limit) limit.emplace(10);
            });
            failure = kbx::saveFile(name, bytes);
        }
        if (!lowered) {
            QVERIFY2(!failure, failure ? qPrintable(kbx::failureMessage(*failure)) : "");
            QCOMPARE(readAll(name), bytes);
            return;
        }
        QVERIFY(failure);
        QCOMPARE(kbx::failureMessage(*failure), refusal(QStringLiteral("x.off"), kTooLarge));
        QCOMPARE(describe(snapshot(dir.path()), before), describe(before, before));
    }

    // Saved means on the disk: the folder that holds the new name is synced too,
    // and a failure of that is told, though the file was written.
    void savedMeansOnTheDisk_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("unreadableFolder");
        for (int target : {NewFile, ReplacedFile})
            QTest::addRow("%s", kSaveTargetNames[target]) << target << false;
        // Its owner cannot open it to sync it: the disk it is on is synced instead.
        QTest::newRow("new file in a folder its owner may write but not read") << int(NewFile) << true;
    }
    void savedMeansOnTheDisk() {
        QFETCH(int, target);
        QFETCH(bool, unreadableFolder);
        // Its owner acts in a folder it can reach.
        const ReachableFolder dir;
        if (!dir.isValid()) QSKIP(qPrintable(dir.whyNot()));
        LoopDisk disk(dir.filePath(QStringLiteral("ext4.img")), dir.filePath(QStringLiteral("disk")),
                      QStringLiteral("ext4"), qint64(16) << 20);
        if (!disk.problem().isEmpty()) QSKIP(qPrintable(disk.problem()));
        const QString folder = dir.filePath(QStringLiteral("disk/m"));
        QVERIFY(QDir().mkdir(folder));
        const QString name = folder + QStringLiteral("/x.off");
        if (target == ReplacedFile) writeFile(name, "old model");
        if (unreadableFolder) QVERIFY(own(folder, kOwner, kGroup, 0333));
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        m_user->answerSaveDialog(name);
        bool stopped = false;
        {
            std::optional<ThreadUser> user;
            if (unreadableFolder) user.emplace(kOwner, kGroup);
            // The disk fails once the file holds its bytes under its name; root stops
            // it, for a moment root again where the owner saves (its saved ID is root's).
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (step != kbx::SaveStep::Placed || stopped) return;
                if (user) ::syscall(SYS_setresuid, uid_t(-1), uid_t(0), uid_t(-1));
                stopped = shutDownDisk(dir.filePath(QStringLiteral("disk")));
                if (user) ::syscall(SYS_setresuid, uid_t(-1), kOwner, uid_t(-1));
            });
            Module1::saveoff();
        }
        if (!stopped) QSKIP("this disk cannot be shut down");
        QCOMPARE(
            m_user->errors,
            QStringList{QStringLiteral("Die Datei „x.off“ wurde gespeichert, doch das System konnte ihren "
                                       "Ordner nicht auf den Datenträger schreiben.\n\n") +
                        kDiskError +
                        QStringLiteral(" Nach einem Stromausfall kann sie daher fehlen oder ihren vorigen "
                                       "Inhalt haben.")});
    }

    // Saved means on the disk: a power cut right after the save, the disk stopped
    // with nothing of what it still held back written, leaves the new content, as
    // a new file, a replaced one and one written in place. The disk does not flush
    // a replaced file by itself, as many do not.
    void survivesAPowerCut_data() {
        QTest::addColumn<int>("target");
        for (int target : {NewFile, ReplacedFile, FileWithTwoNames})
            QTest::addRow("%s", kSaveTargetNames[target]) << target;
    }
    void survivesAPowerCut() {
        QFETCH(int, target);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("disk"));
        LoopDisk disk(dir.filePath(QStringLiteral("ext4.img")), folder, QStringLiteral("ext4"),
                      qint64(16) << 20, {}, QStringLiteral("noauto_da_alloc"));
        if (!disk.problem().isEmpty()) QSKIP(qPrintable(disk.problem()));
        const QString name = folder + QStringLiteral("/x.off");
        if (target != NewFile) writeFile(name, QByteArray(16000, 'x'));
        if (target == FileWithTwoNames)
            QVERIFY(::link(QFile::encodeName(name).constData(),
                           QFile::encodeName(folder + "/y.off").constData()) == 0);
        ::sync();
        const QByteArray bytes = readAll(exportFixture(QStringLiteral("faces.off")));
        bool stopped = false;
        {
            // Once the bytes are in place the power goes; a name just given is made
            // lasting first, as the save makes it lasting next.
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (stopped || (step != kbx::SaveStep::Placed && step != kbx::SaveStep::WrittenInPlace))
                    return;
                const int fd =
                    ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                stopped = fd >= 0 && (step == kbx::SaveStep::WrittenInPlace || ::fsync(fd) == 0) &&
                          shutDownDisk(folder);
                if (fd >= 0) ::close(fd);
            });
            (void)kbx::saveFile(name, bytes);
        }
        if (!stopped) QSKIP("this disk cannot be shut down");
        QVERIFY(disk.remount());
        QCOMPARE(readAll(name), bytes);
        if (target == FileWithTwoNames) QCOMPARE(readAll(folder + "/y.off"), bytes);
    }

    // A folder that turns append-only just before the copy would take the file's
    // place is found so in the last look: the file is written in place, and the
    // copy, which has no name yet, is not left behind.
    void aFolderTurnedAppendOnlyIsWrittenInPlace() {
        if (::geteuid() != 0) QSKIP("the append-only flag needs root");
        QTemporaryDir dir;
        const QByteArray keep = QFile::encodeName(dir.filePath(QStringLiteral("keep")));
        QVERIFY(::mkdir(keep.constData(), 0755) == 0);
        const auto undo = qScopeGuard([&keep] { setAppendOnly(keep, false); });
        writeFile(dir.filePath(QStringLiteral("keep/x.off")), "old model");
        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        bool appendOnly = false;
        std::optional<kbx::SaveFailure> failure;
        {
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (step == kbx::SaveStep::Replacing) appendOnly = setAppendOnly(keep, true);
            });
            failure = kbx::saveFile(dir.filePath(QStringLiteral("keep/x.off")), QByteArray("new model"));
        }
        if (!appendOnly) QSKIP("this file system keeps no append-only flag");
        QVERIFY2(!failure, failure ? qPrintable(kbx::failureMessage(*failure)) : "");
        QMap<QByteArray, Entry> after = before;
        after["keep/x.off"].content = "new model";
        after["keep"].flags |= FS_APPEND_FL;
        QCOMPARE(describe(snapshot(dir.path()), before), describe(after, before));
    }

    // Where the process cannot name a file it made unnamed as it was (no /proc to
    // name it through, and other credentials than those that made it, as on kernels
    // before 6.10 always), the file is still saved, through a named copy, and
    // everything of it kept; nothing is left.
    void savedWithoutProc_data() {
        QTest::addColumn<bool>("proc");
        QTest::addColumn<bool>("otherCredentials");
        QTest::newRow("no /proc") << false << false;
        QTest::newRow("other credentials while writing") << true << true;
        QTest::newRow("no /proc, other credentials while writing") << false << true;
    }
    void savedWithoutProc() {
        QFETCH(bool, proc);
        QFETCH(bool, otherCredentials);
        if (!proc && ::geteuid() != 0) QSKIP("a mount namespace of its own needs root");
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("x.off"));
        writeFile(name, "old model");
        if (::setxattr(QFile::encodeName(name).constData(), "user.herkunft", "x", 1, 0) != 0)
            QSKIP("this file system keeps no user attributes");
        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        const KeptOpen keptOpen(dir.path(), before);
        const std::optional<QString> message = saveInAChild(
            [proc] {
                // Only the child loses /proc, and only in a namespace of its own.
                return proc || (::unshare(CLONE_NEWNS) == 0 &&
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                ::umount2("/proc", MNT_DETACH) == 0 && ::access("/proc/self", F_OK) != 0);
            },
            [&] {
                std::optional<OrdinaryFileRights> other;
                kbx::setSaveObserverForTests([&](kbx::SaveStep step, int) {
                    if (step == kbx::SaveStep::Writing && otherCredentials && !other) other.emplace();
                });
                return kbx::saveFile(name, QByteArray("new model"));
            });
        if (!message) QSKIP("no mount namespace without /proc can be made here");
        QCOMPARE(*message, QString());
        QMap<QByteArray, Entry> after = before;
        after["x.off"].content = "new model";
        after["x.off"].inode = 0;
        QCOMPARE(describe(snapshot(dir.path()), before), describe(after, before));
    }

    // In a user namespace of its own (a rootless container) no process may give a
    // file a quota project: a copy could not take the file's, so the file is
    // written in place and keeps it.
    void aProjectTheCopyCannotTakeIsWrittenInPlace() {
        QTemporaryDir dir;
        const LoopDisk disk(dir.filePath(QStringLiteral("xfs.img")), dir.filePath(QStringLiteral("disk")),
                            QStringLiteral("xfs"), kXfsSize);
        if (!disk.problem().isEmpty()) QSKIP(qPrintable(disk.problem()));
        const QString folder = dir.filePath(QStringLiteral("disk/m"));
        QVERIFY(QDir().mkdir(folder));
        writeFile(folder + QStringLiteral("/x.off"), "old model");
        QVERIFY(setProject(QFile::encodeName(folder) + "/x.off", 42));
        const QMap<QByteArray, Entry> before = snapshot(folder);
        const std::optional<QString> message = saveInAChild(enterUserNamespace, [&] {
            return kbx::saveFile(folder + QStringLiteral("/x.off"), QByteArray("new model"));
        });
        if (!message) QSKIP("no user namespace can be made here");
        QCOMPARE(*message, QString());
        QMap<QByteArray, Entry> after = before;
        after["x.off"].content = "new model";
        QCOMPARE(describe(snapshot(folder), before), describe(after, before));
    }

    // A FUSE file system (sshfs and the like) makes no unnamed file: there the
    // copy has a name of its own from the start. It takes the file's place only
    // while that name still leads to it, and if it cannot go again it is named.
    void throughAFileSystemWithoutUnnamedFiles_data() {
        QTest::addColumn<int>("fuseCase");
        QTest::newRow("replaced") << int(FuseReplaced);
        QTest::newRow("another file put at the copy's name") << int(FuseCopysNameTaken);
        QTest::newRow("folder turned append-only before the copy takes its place")
            << int(FuseFolderAppendOnly);
        QTest::newRow("new file") << int(FuseNewFile);
        QTest::newRow("a file put at a new file's name before it is made") << int(FuseNewFilesNameTaken);
        QTest::newRow("the folder swapped before a new file is made") << int(FuseNewFilesFolderSwapped);
    }
    void throughAFileSystemWithoutUnnamedFiles() {
        QFETCH(int, fuseCase);
        QTemporaryDir dir;
        const QByteArray real = QFile::encodeName(dir.filePath(QStringLiteral("real")));
        for (const char* folder : {"", "/f1", "/f2"})
            QVERIFY(::mkdir((real + folder).constData(), 0755) == 0);
        QVERIFY(::symlink("f1", (real + "/a").constData()) == 0);
        writeFile(dir.filePath(QStringLiteral("real/x.off")), "old model");
        writeFile(dir.filePath(QStringLiteral("real/their.off")), "their model");
        const auto undo = qScopeGuard([&real] { setAppendOnly(real, false); });
        const QByteArray fuse = QFile::encodeName(dir.filePath(QStringLiteral("fuse")));
        const FuseMirror mirror(QFile::decodeName(real), QFile::decodeName(fuse));
        if (!mirror.problem().isEmpty()) QSKIP(qPrintable(mirror.problem()));
        const bool newFile = fuseCase >= FuseNewFile;
        const QByteArray chosen = fuseCase == FuseNewFilesFolderSwapped ? "a/new.off"
                                  : newFile                             ? "new.off"
                                                                        : "x.off";
        const QMap<QByteArray, Entry> before = snapshot(real);
        const KeptOpen keptOpen(QFile::decodeName(real), before);
        QByteArray copy;  // the copy's name, as the folder shows it while it is written
        bool done = fuseCase == FuseReplaced || fuseCase == FuseNewFile;
        std::optional<kbx::SaveFailure> failure;
        FolderWatch watch(real + "/f1");
        {
            // Through the mount, as another program here would.
            const SaveObserver observer([&](kbx::SaveStep step, int) {
                if (done) return;
                if (fuseCase == FuseNewFilesNameTaken && step == kbx::SaveStep::Naming)
                    done = writeBytes(fuse + "/new.off", "their model");
                if (fuseCase == FuseNewFilesFolderSwapped && step == kbx::SaveStep::Located)
                    done = ::unlink((fuse + "/a").constData()) == 0 &&
                           ::symlink("f2", (fuse + "/a").constData()) == 0;
                if (step != kbx::SaveStep::Replacing) return;
                const QMap<QByteArray, Entry> now = snapshot(real);
                for (auto it = now.cbegin(); copy.isEmpty() && it != now.cend(); ++it)
                    if (!before.contains(it.key())) copy = it.key();
                if (fuseCase == FuseCopysNameTaken)
                    done = !copy.isEmpty() &&
                           ::rename((fuse + "/their.off").constData(), (fuse + '/' + copy).constData()) == 0;
                if (fuseCase == FuseFolderAppendOnly) done = setAppendOnly(real, true);
            });
            failure = kbx::saveFile(QFile::decodeName(fuse + '/' + chosen), QByteArray("new model"));
        }
        if (fuseCase == FuseFolderAppendOnly && !done) QSKIP("this file system keeps no append-only flag");
        QVERIFY2(done, "the change could not be made");
        QMap<QByteArray, Entry> after = before;
        QString message;
        const Entry theirs{'f', newFileMode(), ::geteuid(), ::getegid(), 1, 0, "their model", {}};
        switch (fuseCase) {
            case FuseReplaced:
                after["x.off"].content = "new model";
                after["x.off"].inode = 0;
                break;
            case FuseCopysNameTaken:
                message = refusal(QStringLiteral("x.off"), kChanged);
                after[copy] = after.take("their.off");
                break;
            case FuseFolderAppendOnly:
                message = refusal(QStringLiteral("x.off"), kNoRight) +
                          QStringLiteral(" Die dabei angelegte Datei „%1“ ließ sich nicht wieder entfernen.")
                              .arg(QString::fromLatin1(copy));
                after.insert(
                    copy, Entry{'f', before["x.off"].mode, ::geteuid(), ::getegid(), 1, 0, "new model", {}});

                break;
            case FuseNewFile:
                after.insert("new.off",
                             Entry{'f', newFileMode(), ::geteuid(), ::getegid(), 1, 0, "new model", {}});
                break;
            case FuseNewFilesNameTaken:
                message = refusal(QStringLiteral("new.off"), kChanged);
                after.insert("new.off", theirs);
                break;
            case FuseNewFilesFolderSwapped:
                message = refusal(QStringLiteral("new.off"), kChanged);
                after["a"].content = "f2";
                break;
        }
        QCOMPARE(failure ? kbx::failureMessage(*failure) : QString(), message);
        QCOMPARE(describe(snapshot(real), before), describe(after, before));
        // Nothing appeared where the name no longer led, not even for a moment.
        QCOMPARE(watch.appeared(), QList<QByteArray>());
    }

    // A new file gets the rights any program's new file gets, what the umask in
    // effect leaves of read and write for all, not only the owner's.
    void newFilesGetOrdinaryPermissions() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("perm.off"));
        QVERIFY(!kbx::saveFile(target, QByteArray("OFF\r\n")));
        QCOMPARE(statOf(target).st_mode & 07777, newFileMode());
    }

private:
    std::optional<ExportUser> m_user;
};

QTEST_GUILESS_MAIN(ExportOffTest)
#include "tst_export_off.moc"
