#include <QtTest>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "export/appletfiles.h"
#include "export/module1export.h"
#include "export/offwriter.h"
#include "export/savefile.h"
#include "model/module1.h"
#include "platform/resources.h"
#include "platform/syserror.h"
#include "tst_export_support.h"

namespace {

const QString kTooLarge = QStringLiteral("Die Datei würde größer, als das System erlaubt.");
constexpr QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kOrdinaryFolder = kReadOnlyFolder | QFile::WriteOwner;

enum Situation { FolderMissing, NameIsAFolder, ReadOnlyFolder, TooLarge, NameTooLong };

// Where a file written in place lies: room enough, a size limit below the new
// content, a full disk, a file system that cannot reserve room.
enum Disk { RoomyDisk, FileSizeLimited, FullDisk, NoReservations };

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
};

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
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            std::array<char, 4096> target{};
            const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
            e.content = n >= 0 ? QByteArray(target.data(), n) : QByteArray("<unreadable>");
        } else if (S_ISDIR(st.st_mode)) {
            e.type = 'd';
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

// Turns fs.protected_symlinks on while it lives, as Debian has it: a link in a
// sticky folder that others may write is followed only by its owner or the
// folder's. Says why not where it cannot.
class ProtectedSymlinks {
public:
    ProtectedSymlinks() {
        m_old = readAll(kSetting).trimmed();
        if (m_old == "1") return;
        QFile setting(kSetting);
        if (!setting.open(QIODevice::WriteOnly) || setting.write("1\n") != 2 || !setting.flush())
            m_problem = QStringLiteral("fs.protected_symlinks cannot be set here");
        else
            m_restore = true;
    }
    ~ProtectedSymlinks() {
        QFile setting(kSetting);
        if (m_restore &&
            (!setting.open(QIODevice::WriteOnly) || setting.write(m_old + '\n') != m_old.size() + 1))
            qWarning("fs.protected_symlinks could not be restored to %s", m_old.constData());
    }
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
    QString problem() const { return m_problem; }

private:
    static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
    QByteArray m_old;
    QString m_problem;
    bool m_restore = false;
};

// Trees in which the chosen name leads where its text does not say, or whose
// file has more to keep than its bytes.
enum Tree {
    UpFromLinkedFolder,
    LinkUpFromLinkedFolder,
    DanglingLinkUpFromLinkedFolder,
    DanglingLinkUpFromItsLinkedFolder,
    SelfLink,
    OthersLinkInStickyFolder,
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
};

// Other users of the machine.
constexpr uid_t kOwner = 4242;        // owns the file, or plants the link
constexpr uid_t kGroupMember = 4244;  // shares the owner's group
constexpr gid_t kGroup = 4343;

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
    QList<QByteArray> mounts;  // to be unmounted after the test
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

// The ACL of "chmod 640; setfacl -m u:nobody:rw": rw for the owner and for nobody,
// r for the group, nothing for others, with the mask rw, as the attribute holds it.
QByteArray aclForNobody() {
    QByteArray acl;
    const auto add32 = [&acl](quint32 v) {
        for (int i = 0; i < 4; ++i) acl.append(char((v >> (8 * i)) & 0xff));
    };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(char(tag & 0xff)).append(char(tag >> 8));
        acl.append(char(perm & 0xff)).append(char(perm >> 8));
        add32(id);
    };
    constexpr quint32 kNone = 0xffffffff;
    add32(2);               // version
    entry(0x01, 6, kNone);  // owner
    entry(0x02, 6, 65534);  // nobody
    entry(0x04, 4, kNone);  // owning group
    entry(0x10, 6, kNone);  // mask
    entry(0x20, 0, kNone);  // others
    return acl;
}

// Builds the tree in dir; what the save must then do.
Expected buildTree(int tree, const QDir& dir) {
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
        case OthersLinkInStickyFolder:
            // Another user planted a class file's name in the shared folder, leading
            // to a file of ours; the system refuses to follow it for us.
            if (!root) return cannotBuild("planting another user's link needs root");
            dir.mkpath(QStringLiteral("shared"));
            dir.mkpath(QStringLiteral("mine"));
            writeFile(path("mine/notes.txt"), "my notes");
            if (::chmod(QFile::encodeName(path("shared")).constData(), 01777) != 0 ||
                !makeLink(path("mine/notes.txt"), path("shared/Viewer41.class")) ||
                ::lchown(QFile::encodeName(path("shared/Viewer41.class")).constData(), kOwner, kOwner) != 0)
                return cannotBuild("the shared folder could not be made");
            e.chosen = QStringLiteral("shared/cube.off");
            e.classFiles = true;
            e.written.insert("shared/cube.off", off);
            for (const char* name : {"Face.class", "Matrix3D.class", "OOGL_OFF.class"})
                e.written.insert(QByteArray("shared/") + name, QByteArray("bytes of ") + name);
            e.errors.append(refusal(QStringLiteral("Viewer41.class"),
                                    QStringLiteral("Sie haben keine Berechtigung, hier zu schreiben.")));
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
    }
    return e;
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
    void init() {
        Module1::resetForTests();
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
        {
            std::optional<FileSizeLimit> limit;
            if (!writerGivesUp) limit.emplace(20);
            failure = kbx::saveFile(
                name, [&](QIODevice& out) { return out.write(content) == content.size() && !writerGivesUp; });
        }
        QVERIFY(failure);
        QVERIFY(!failure->maybeIncomplete());
        QCOMPARE(describe(snapshot(dir.path()), before), describe(before, before));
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
        QTest::newRow("no rights") << int(ReadOnlyFolder)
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
        if (situation == ReadOnlyFolder) QVERIFY(QFile::setPermissions(dir.path(), kReadOnlyFolder));
        const auto writable = qScopeGuard([&dir] { QFile::setPermissions(dir.path(), kOrdinaryFolder); });
        std::optional<kbx::SaveFailure> failure;
        {
            std::optional<OrdinaryFileRights> rights;
            if (situation == ReadOnlyFolder) rights.emplace();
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

    // Causes no test can bring about without special rights.
    void causeOfFullAndReadOnlyDisks() {
        QCOMPARE(platform::fileErrorCause(ENOSPC), QStringLiteral("Der Datenträger ist voll."));
        QCOMPARE(platform::fileErrorCause(EDQUOT),
                 QStringLiteral("Der Ihnen zugeteilte Speicherplatz ist aufgebraucht."));
        QCOMPARE(platform::fileErrorCause(EROFS), QStringLiteral("Das Dateisystem ist schreibgeschützt."));
        // Rare ones in the system's own words, ended like ours, so that the next
        // sentence does not run on from them.
        QCOMPARE(platform::fileErrorCause(EIO), QStringLiteral("Systemmeldung: ") +
                                                    QString::fromLocal8Bit(std::strerror(EIO)) +
                                                    QLatin1Char('.'));
    }

    // A folder that takes no new file, or a file with a second name: the existing
    // file, which the user may write, is written in place. Its room is reserved
    // first, so a new content that does not fit leaves it as it was; only where the
    // file system reserves nothing may a failure leave it incomplete.
    void writtenInPlace_data() {
        QTest::addColumn<bool>("secondName");
        QTest::addColumn<int>("disk");
        QTest::newRow("read-only folder") << false << int(RoomyDisk);
        QTest::newRow("read-only folder, too large for the file") << false << int(FileSizeLimited);
        QTest::newRow("second name") << true << int(RoomyDisk);
        QTest::newRow("second name, too large for the file") << true << int(FileSizeLimited);
        QTest::newRow("second name, full disk") << true << int(FullDisk);
        QTest::newRow("second name, a file system that reserves no room") << true << int(NoReservations);
    }
    void writtenInPlace() {
        QFETCH(bool, secondName);
        QFETCH(int, disk);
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
        QString folder = dir.path();
        const auto unmount = qScopeGuard([&folder, &dir] {
            if (folder != dir.path()) ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        if (disk == FullDisk || disk == NoReservations) {
            if (::geteuid() != 0) QSKIP("mounting a file system needs root");
            folder = dir.filePath(QStringLiteral("disk"));
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("disk")));
            const bool mounted =
                disk == FullDisk
                    ? ::mount("kbx-test", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0
                    : ::mount("kbx-test", QFile::encodeName(folder).constData(), "ramfs", 0, nullptr) == 0;
            if (!mounted) {
                folder = dir.path();
                QSKIP("the file system cannot be mounted here");
            }
        }
        const QString target = folder + QStringLiteral("/old.off");
        const QString other = folder + QStringLiteral("/other.off");
        // Longer than the new content, so that the write must cut it and a size limit
        // would stop it within the old length; short on the full disk, so that the
        // new content needs room the old does not have.
        writeFile(target, disk == FullDisk ? QByteArray("old model") : QByteArray(16000, 'x'));
        if (disk == FullDisk) {
            // Fill the disk to its last byte.
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(QByteArray(4096, 'f')) > 0) {
            }
        }
        if (secondName)
            QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()) == 0);
        else
            QVERIFY(QFile::setPermissions(folder, kReadOnlyFolder));
        const auto writable = qScopeGuard([&folder] { QFile::setPermissions(folder, kOrdinaryFolder); });
        const QMap<QByteArray, Entry> before = snapshot(folder);
        m_user->answerSaveDialog(target);
        {
            OrdinaryFileRights rights;
            std::optional<FileSizeLimit> limit;
            if (disk == FileSizeLimited) limit.emplace(100);
            Module1::saveoff();
        }
        QMap<QByteArray, Entry> after = before;
        const bool fits = disk == RoomyDisk || disk == NoReservations;
        if (fits) {
            after["old.off"].content = off;
            if (secondName) after["other.off"].content = off;
        }
        QCOMPARE(describe(snapshot(folder), before), describe(after, before));
        if (fits) {
            QCOMPARE(m_user->errors, QStringList());
            return;
        }
        const QString cause = disk == FullDisk ? QStringLiteral("Der Datenträger ist voll.") : kTooLarge;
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
        QTemporaryDir resources;
        writeFile(resources.filePath(QStringLiteral("Face.class")), "bytes of Face.class");
        platform::setResourcesDir(resources.path());
        const auto ownResources = qScopeGuard([] { platform::setResourcesDir({}); });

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
        QTest::newRow("another user's link in a sticky folder") << int(OthersLinkInStickyFolder);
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
    }
    void savesWhatTheSystemOpens() {
        QFETCH(int, tree);
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        const ClassFileResources resources;

        QTemporaryDir dir;
        const Expected expected = buildTree(tree, QDir(dir.path()));
        const auto unmount = qScopeGuard([&expected] {
            for (const QByteArray& point : expected.mounts) ::umount2(point.constData(), MNT_DETACH);
        });
        if (!expected.skip.isEmpty()) QSKIP(qPrintable(expected.skip));
        std::optional<ProtectedSymlinks> protectedLinks;
        if (tree == OthersLinkInStickyFolder && !protectedLinks.emplace().problem().isEmpty())
            QSKIP(qPrintable(protectedLinks->problem()));

        const QMap<QByteArray, Entry> before = snapshot(dir.path());
        const KeptOpen keptOpen(dir.path(), before);
        QMap<QByteArray, Entry> after = before;
        const uid_t uid = expected.savedBy ? expected.savedBy->first : ::geteuid();
        const gid_t gid = expected.savedBy ? expected.savedBy->second : ::getegid();
        for (auto it = expected.written.cbegin(); it != expected.written.cend(); ++it) {
            if (!after.contains(it.key()))
                after.insert(it.key(), Entry{'f', newFileMode(), uid, gid, 1, 0, {}, {}});
            after[it.key()].content = it.value();
            if (!expected.inPlace.contains(it.key())) after[it.key()].inode = 0;
        }
        m_user->answerSaveDialog(dir.filePath(expected.chosen));
        Module1::htmlsave = expected.page;
        Module1::javasave = expected.classFiles;
        {
            std::optional<ThreadUser> user;
            if (expected.savedBy) user.emplace(expected.savedBy->first, expected.savedBy->second);
            Module1::saveoff();
        }
        Module1::htmlsave = false;
        Module1::javasave = false;
        QCOMPARE(describe(snapshot(dir.path()), before), describe(after, before));
        QCOMPARE(m_user->errors, expected.errors);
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
