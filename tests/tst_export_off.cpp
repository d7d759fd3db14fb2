#include <QtTest>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

enum Situation { FolderMissing, NameIsAFolder, ReadOnlyFolder, TooLarge };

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

QString exportFixture(const QString& name) {
    return QStringLiteral(KBX_FIXTURES_DIR "/export/") + name;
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
        QTest::newRow("the writer gives up")
            << QByteArray("half") << true << QStringLiteral("Beim Schreiben trat ein Fehler auf.");
        // Small enough to wait in the file's buffer until the last flush.
        QTest::newRow("only the last flush fails") << QByteArray(100, 'n') << false << kTooLarge;
        QTest::newRow("a write fails") << QByteArray(100000, 'n') << false << kTooLarge;
    }
    void failedWriteKeepsTheOldFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, writerGivesUp);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("keep.off"));
        writeFile(target, "old content");
        std::optional<kbx::SaveFailure> failure;
        {
            std::optional<FileSizeLimit> limit;
            if (!writerGivesUp) limit.emplace(20);
            failure = kbx::saveFile(target, [&](QIODevice& out) {
                return out.write(content) == content.size() && !writerGivesUp;
            });
        }
        QVERIFY(failure);
        QVERIFY(!failure->maybeIncomplete);
        QCOMPARE(readAll(target), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("keep.off")});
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
    }
    void causeInGerman() {
        QFETCH(int, situation);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QString target = dir.filePath(QStringLiteral("x.off"));
        if (situation == FolderMissing) target = dir.filePath(QStringLiteral("gone/x.off"));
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
                 QStringLiteral("Die Datei „x.off“ kann nicht geschrieben werden.\n\n") + cause +
                     QStringLiteral(" Eine vorhandene Datei dieses Namens bleibt unverändert."));
    }

    // Causes no test can bring about without special rights.
    void causeOfFullAndReadOnlyDisks() {
        QCOMPARE(platform::fileErrorCause(ENOSPC), QStringLiteral("Der Datenträger ist voll."));
        QCOMPARE(platform::fileErrorCause(EDQUOT),
                 QStringLiteral("Der Ihnen zugeteilte Speicherplatz ist aufgebraucht."));
        QCOMPARE(platform::fileErrorCause(EROFS), QStringLiteral("Das Dateisystem ist schreibgeschützt."));
        // Rare ones in the system's own words.
        QCOMPARE(platform::fileErrorCause(EIO),
                 QStringLiteral("Systemmeldung: ") + QString::fromLocal8Bit(std::strerror(EIO)));
    }

    // A folder that takes no new file: the existing file, which the user may write,
    // is replaced in place. Should that fail, the message says it may be incomplete.
    void readOnlyFolderReplacesInPlace_data() {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("written") << false;
        QTest::newRow("disk full meanwhile") << true;
    }
    void readOnlyFolderReplacesInPlace() {
        QFETCH(bool, diskFull);
        QVERIFY(Module1::laden(exportFixture(QStringLiteral("one_record.kbx"))));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("old.off"));
        writeFile(target, QByteArray(4096, 'x'));
        QVERIFY(QFile::setPermissions(dir.path(), kReadOnlyFolder));
        const auto writable = qScopeGuard([&dir] { QFile::setPermissions(dir.path(), kOrdinaryFolder); });
        m_user->answerSaveDialog(target);
        {
            OrdinaryFileRights rights;
            std::optional<FileSizeLimit> limit;
            if (diskFull) limit.emplace(10);
            Module1::saveoff();
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("old.off")});
        if (!diskFull) {
            QCOMPARE(m_user->errors, QStringList());
            QCOMPARE(readAll(target), readAll(exportFixture(QStringLiteral("one_record.off"))));
            return;
        }
        QCOMPARE(m_user->errors.size(), 1);
        QCOMPARE(m_user->errors[0],
                 QStringLiteral("Die Datei „old.off“ kann nicht geschrieben werden.\n\n") + kTooLarge +
                     QStringLiteral(
                         " Da sich in diesem Ordner keine neue Datei anlegen lässt, wurde die vorhandene "
                         "Datei direkt überschrieben; sie ist jetzt möglicherweise unvollständig."));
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
        QTemporaryDir resources;
        for (const char* name : {"Viewer41.class", "Face.class", "Matrix3D.class", "OOGL_OFF.class"})
            writeFile(resources.filePath(QLatin1String(name)), QByteArray("bytes of ") + name);
        platform::setResourcesDir(resources.path());
        const auto ownResources = qScopeGuard([] { platform::setResourcesDir({}); });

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

    // Readable by others like any file the user saves, not only by the owner.
    void newFilesGetOrdinaryPermissions() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("perm.off"));
        QVERIFY(!kbx::saveFile(target, QByteArray("OFF\r\n")));
        QVERIFY(QFileInfo(target).permissions().testFlag(QFileDevice::ReadOther));
    }

private:
    std::optional<ExportUser> m_user;
};

QTEST_GUILESS_MAIN(ExportOffTest)
#include "tst_export_off.moc"
