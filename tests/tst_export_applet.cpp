#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/appletfiles.h"
#include "export/module1export.h"
#include "model/module1.h"
#include "platform/resources.h"
#include "platform/startup.h"
#include "tst_export_support.h"

namespace {

// The order in which messages list the class files. init fills them with the tags 'A' to 'D' in
// this order, so Viewer41 holds 'A', Face 'B', Matrix3D 'C' and OOGL_OFF 'D'.
const QStringList kClassFiles = {QStringLiteral("Viewer41.class"), QStringLiteral("Face.class"),
                                 QStringLiteral("Matrix3D.class"), QStringLiteral("OOGL_OFF.class")};

// The resources folder as the messages name it.
QString resourcesFolder() {
    // Messages are compared in full, so the folder must be spelt with the platform's separators,
    // as they spell it.
    return QDir::toNativeSeparators(platform::resourcesDir());
}

// Bytes a text conversion or line-end translation would change.
QByteArray classBytes(char tag) {
    // The same four leading bytes that shippedAppletCopied expects of a real class file, then the
    // tag byte, ten bytes of line ends, NUL, high bytes and Ctrl-Z, then 3000 copies of the tag: 4
    // + 1 + 10 + 3000 = 3015 bytes, different for each tag.
    QByteArray bytes("\xCA\xFE\xBA\xBE", 4);
    bytes += tag;
    bytes += QByteArray("\0\r\n\n\r\x80\x81\xFC\xFF\x1A", 10);
    return bytes + QByteArray(3000, tag);
}

}  // namespace

class ExportAppletTest : public QObject {
    Q_OBJECT
private slots:
    // The program's own start-up: a write past the file size limit fails instead
    // of ending the process.
    void initTestCase() { platform::ignoreFileSizeSignal(); }
    void init() {
        Module1::resetForTests();
        Module1::resetClassFilesForTests();
        m_user.emplace();
        QVERIFY(m_resources.isValid());
        for (int i = 0; i < kClassFiles.size(); ++i)
            writeFile(m_resources.filePath(kClassFiles[i]), classBytes(static_cast<char>('A' + i)));
        platform::setResourcesDir(m_resources.path());
    }
    void cleanup() {
        // The ExportUser goes first, before the resources folder is cleared, so no handler it
        // holds outlives the test.
        m_user.reset();
        platform::setResourcesDir({});
    }

    // Per these rows: when dat contains ".off" in any case, the page is dat without its last
    // suffix plus ".htm" ("a.off.txt" gives "a.off.htm"). Otherwise it is datname plus ".htm",
    // whether or not a model was loaded ("3D" gives "3D.htm").
    void pageName_data() {
        QTest::addColumn<QString>("dat");
        QTest::addColumn<QString>("datname");
        QTest::addColumn<QString>("page");
        QTest::newRow("off file") << "cube.off"
                                  << "wuerfel.kbx"
                                  << "cube.htm";
        QTest::newRow("no .off after a load") << "cube"
                                              << "wuerfel.kbx"
                                              << "wuerfel.kbx.htm";
        QTest::newRow("no .off before a load") << "cube"
                                               << "3D"
                                               << "3D.htm";
        QTest::newRow(".off inside the name") << "a.off.txt"
                                              << "x.kbx"
                                              << "a.off.htm";
        QTest::newRow("only .off") << ".off"
                                   << "x.kbx"
                                   << ".htm";
        QTest::newRow("capitals") << "CUBE.OFF"
                                  << "x.kbx"
                                  << "CUBE.htm";
        QTest::newRow("umlaut") << "Würfel.off"
                                << "x.kbx"
                                << "Würfel.htm";
    }
    void pageName() {
        QFETCH(QString, dat);
        QFETCH(QString, datname);
        QFETCH(QString, page);
        Module1::datname = datname;
        QTemporaryDir dir;
        QVERIFY(Module1::saveHTML(dir.path() + QLatin1Char('/'), dat).isEmpty());
        // Hidden files are listed too, because the ".off" row yields ".htm", which a plain listing
        // would skip. Exactly one file must be written.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{page});
    }

    // Rows for the value attribute's bytes: Windows-1252 letters become single bytes, the four
    // attribute characters become entities, and other characters become decimal character
    // references.
    void pageBytes_data() {
        QTest::addColumn<QString>("dat");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << "cube.off" << QByteArray("cube.off");
        QTest::newRow("Windows-1252 letters as bytes") << "Würfel €.off" << QByteArray("W\xFCrfel \x80.off");
        QTest::newRow("attribute characters escaped")
            << "a&b\"c<d>.off" << QByteArray("a&amp;b&quot;c&lt;d&gt;.off");
        QTest::newRow("others as references")
            << QString::fromUtf8("Ω→\xF0\x9F\x98\x80.off") << QByteArray("&#937;&#8594;&#128512;.off");
    }
    void pageBytes() {
        QFETCH(QString, dat);
        QFETCH(QByteArray, value);
        // The expected page is the fixture for "cube.off" with only the value attribute replaced.
        // Both the generated text and the file saveHTML writes under appletPageBaseName must match
        // it.
        QByteArray expected = readAll(QStringLiteral(KBX_FIXTURES_DIR "/export/cube.htm"));
        expected.replace("value=\"cube.off\"", "value=\"" + value + "\"");
        QCOMPARE(kbx::appletPage(dat), expected);
        QTemporaryDir dir;
        Module1::saveHTML(dir.path() + QLatin1Char('/'), dat);
        QCOMPARE(
            readAll(dir.filePath(kbx::appletPageBaseName(dat, Module1::datname) + QStringLiteral(".htm"))),
            expected);
    }

    void classFilesCopiedByteForByte() {
        QTemporaryDir dir;
        // An older export in the same folder is replaced.
        writeFile(dir.filePath(QStringLiteral("Face.class")), QByteArray(10000, 'z'));
        QVERIFY(Module1::savejava(dir.path() + QLatin1Char('/'), QStringLiteral("cube.off")).isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("Face.class"), QStringLiteral("Matrix3D.class"),
                              QStringLiteral("OOGL_OFF.class"), QStringLiteral("Viewer41.class")}));
        for (const QString& name : kClassFiles)
            QCOMPARE(readAll(dir.filePath(name)), readAll(m_resources.filePath(name)));
    }

    // The applet as the build ships it, copied beside an export through the options window's path.
    void shippedAppletCopied() {
        const QDir shipped(QStringLiteral(KBX_RESOURCES_DIR));
        platform::setResourcesDir(shipped.path());
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("model.off"));
        m_user->answerSaveDialog(target);
        Module1::javasave = true;
        Module1::saveoff();
        Module1::javasave = false;
        for (const QString& name : kClassFiles) {
            const QByteArray copied = readAll(dir.filePath(name));
            QCOMPARE(copied, readAll(shipped.filePath(name)));
            QVERIFY2(copied.startsWith("\xCA\xFE\xBA\xBE"), qPrintable(name));
        }
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(m_user->errors.isEmpty());
    }

    // Each resource is read once per run. One that is missing is not copied: no
    // empty file, an older copy in the folder stays, and one message tells which
    // and that the installation is incomplete.
    void missingResourceNotCopied() {
        // The first export runs without Face.class in the resources folder. The older Face.class
        // in the target stays as it was, and the other three are still copied.
        QVERIFY(QFile::remove(m_resources.filePath(QStringLiteral("Face.class"))));
        QTemporaryDir first;
        writeFile(first.filePath(QStringLiteral("Face.class")), QByteArray("older export"));
        const QString message = Module1::companionMessage(
            Module1::savejava(first.path() + QLatin1Char('/'), QStringLiteral("cube.off")));
        QCOMPARE(readAll(first.filePath(QStringLiteral("Face.class"))), QByteArray("older export"));
        QCOMPARE(readAll(first.filePath(QStringLiteral("Viewer41.class"))), classBytes('A'));
        QCOMPARE(readAll(first.filePath(QStringLiteral("OOGL_OFF.class"))), classBytes('D'));
        QCOMPARE(message,
                 QStringLiteral("Die Klassendatei „Face.class“ konnte nicht kopiert werden: Sie fehlt "
                                "im Ordner „%1“ oder lässt sich nicht lesen.\n\nDie Installation von "
                                "KBX-Viewer ist unvollständig; ohne alle vier Klassendateien startet "
                                "das Applet nicht.")
                     .arg(resourcesFolder()));

        // Restoring Face.class and changing Viewer41.class has no effect on the second export:
        // Face.class is still reported missing and Viewer41.class still gets the 'A' bytes. The
        // first reading of each resource is what counts for the whole run.
        writeFile(m_resources.filePath(QStringLiteral("Face.class")), classBytes('B'));
        writeFile(m_resources.filePath(QStringLiteral("Viewer41.class")), QByteArray("changed"));
        QTemporaryDir second;
        QCOMPARE(Module1::companionMessage(
                     Module1::savejava(second.path() + QLatin1Char('/'), QStringLiteral("cube.off"))),
                 message);
        QVERIFY(!QFileInfo::exists(second.filePath(QStringLiteral("Face.class"))));
        QCOMPARE(readAll(second.filePath(QStringLiteral("Viewer41.class"))), classBytes('A'));
    }

    void noResourcesFolderCopiesNothing() {
        // With no resources folder, all four names appear in one message in its plural form, and
        // no file at all is written.
        platform::setResourcesDir(m_resources.filePath(QStringLiteral("nowhere")));
        QTemporaryDir dir;
        const QString message = Module1::companionMessage(
            Module1::savejava(dir.path() + QLatin1Char('/'), QStringLiteral("cube.off")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(message,
                 QStringLiteral("Die Klassendateien „Viewer41.class“, „Face.class“, „Matrix3D.class“ "
                                "und „OOGL_OFF.class“ konnten nicht kopiert werden: Sie fehlen im Ordner "
                                "„%1“ oder lassen sich nicht lesen.\n\nDie Installation von KBX-Viewer "
                                "ist unvollständig; ohne alle vier Klassendateien startet das Applet "
                                "nicht.")
                     .arg(resourcesFolder()));
    }

    // A page or class file named like the OFF file would replace it: it is not
    // written, the OFF file stays as written, and the user is told which and why.
    void companionNamedLikeTheOffFile_data() {
        QTest::addColumn<QString>("offName");
        // The OFF name "x.off.htm" keeps its name as the page name, so the page would land on the
        // OFF file. In the class file row, Face.class is skipped while the other three are copied.
        QTest::addColumn<QString>("link");  // made beforehand, pointing at the OFF file
        QTest::addColumn<bool>("html");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");
        QTest::newRow("page")
            << "x.off.htm" << QString() << true << QStringList{"x.off.htm"}
            << "Die HTML-Datei „x.off.htm“ wird nicht geschrieben.\n\nSie hätte denselben Namen "
               "wie die eben gespeicherte OFF-Datei und würde sie ersetzen. Die OFF-Datei "
               "bleibt, wie sie geschrieben wurde.";
        QTest::newRow("class file")
            << "Face.class" << QString() << false
            << QStringList{"Face.class", "Matrix3D.class", "OOGL_OFF.class", "Viewer41.class"}
            << "Die Klassendatei „Face.class“ wird nicht geschrieben.\n\nSie hätte denselben "
               "Namen wie die eben gespeicherte OFF-Datei und würde sie ersetzen. Die "
               "OFF-Datei bleibt, wie sie geschrieben wurde.";
        // Another name for the same file counts as the same name.
        QTest::newRow("page is a link to the OFF file")
            << "cube.off"
            << "cube.htm" << true << QStringList{"cube.htm", "cube.off"}
            << "Die HTML-Datei „cube.htm“ wird nicht geschrieben.\n\nSie hätte denselben Namen wie die eben "
               "gespeicherte OFF-Datei und würde sie ersetzen. Die OFF-Datei bleibt, wie sie geschrieben "
               "wurde.";
    }
    void companionNamedLikeTheOffFile() {
        QFETCH(QString, offName);
        QFETCH(QString, link);
        QFETCH(bool, html);
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        QVERIFY(Module1::laden(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.kbx")));
        QTemporaryDir dir;
        // The link's target is the relative name of the OFF file, so cube.htm resolves within the
        // same folder. QDir::Files lists the link, which is why it appears among the expected
        // files.
        if (!link.isEmpty()) QVERIFY(QFile::link(offName, dir.filePath(link)));
        m_user->answerSaveDialog(dir.filePath(offName));
        Module1::htmlsave = html;
        Module1::javasave = !html;
        Module1::saveoff();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), files);
        QCOMPARE(readAll(dir.filePath(offName)),
                 readAll(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.off")));
        QCOMPARE(m_user->errors, QStringList{message});
        // Only the companion that shares the name is held back: Matrix3D.class still gets its 'C'
        // bytes.
        if (!html) QCOMPARE(readAll(dir.filePath(QStringLiteral("Matrix3D.class"))), classBytes('C'));
    }

    // On a full disk the page and the class files being replaced stay as they
    // were, and one message names them all.
    void fullDiskKeepsTheOldCompanions() {
        QVERIFY(Module1::laden(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.kbx")));
        QTemporaryDir dir;
        const QStringList companions = QStringList{QStringLiteral("cube.htm")} + kClassFiles;
        // Each companion starts as "old " plus its name, so any partial or truncated write would
        // show in the comparison below.
        for (const QString& name : companions) writeFile(dir.filePath(name), "old " + name.toUtf8());
        m_user->answerSaveDialog(dir.filePath(QStringLiteral("cube.off")));
        Module1::htmlsave = true;
        Module1::javasave = true;
        {
            // Room for the small OFF file, not for the page or a class file.
            FileSizeLimit limit(100);
            Module1::saveoff();
        }
        QCOMPARE(readAll(dir.filePath(QStringLiteral("cube.off"))),
                 readAll(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.off")));
        for (const QString& name : companions) QCOMPARE(readAll(dir.filePath(name)), "old " + name.toUtf8());
        // One message names the page first, then the class files in the kClassFiles order.
        QCOMPARE(
            m_user->errors,
            QStringList{QStringLiteral(
                "Die Dateien „cube.htm“, „Viewer41.class“, „Face.class“, „Matrix3D.class“ und "
                "„OOGL_OFF.class“ können nicht geschrieben werden.\n\nDie Dateien würden größer, als das "
                "System erlaubt. Vorhandene Dateien dieser Namen bleiben unverändert.")});
    }

    // All that keeps the page and the class files of one export from being written
    // is told in one message, grouped by cause in the order the files come.
    void companionProblemsInOneMessage() {
        QVERIFY(Module1::laden(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.kbx")));
        // Sets up four different causes in one export: Face.class is missing from the resources
        // folder, FIFOs take the page's and Viewer41's names, a folder takes Matrix3D's name, and
        // the OFF file itself is saved as OOGL_OFF.class.
        QVERIFY(QFile::remove(m_resources.filePath(QStringLiteral("Face.class"))));
        QTemporaryDir dir;
        // Two FIFOs, each with a reader that never blocks, so a wrong open cannot hang the test.
        QList<int> readers;
        // Closes the FIFO read ends whenever the test leaves, including after a failed check.
        const auto closeReaders = qScopeGuard([&readers] {
            for (int fd : readers) ::close(fd);
        });
        for (const QString& name : {QStringLiteral("one_record.kbx.htm"), QStringLiteral("Viewer41.class")}) {
            const QByteArray path = QFile::encodeName(dir.filePath(name));
            QVERIFY(::mkfifo(path.constData(), 0666) == 0);
            // Opening the read end with O_NONBLOCK returns at once. While it stays open, a
            // write-only open of the FIFO finds a reader and does not block.
            readers.append(::open(path.constData(), O_RDONLY | O_NONBLOCK));
            QVERIFY(readers.last() >= 0);
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Matrix3D.class")));
        // No ".off" in the name: the page takes the KBX file's name.
        m_user->answerSaveDialog(dir.filePath(QStringLiteral("OOGL_OFF.class")));
        Module1::htmlsave = true;
        Module1::javasave = true;
        Module1::saveoff();
        // The message has one part per cause, in the order the files come: the two non-regular
        // files, then the missing resource, then the folder, then the name shared with the OFF
        // file.
        QCOMPARE(
            m_user->errors,
            QStringList{
                QStringLiteral(
                    "Die Dateien „one_record.kbx.htm“ und „Viewer41.class“ können nicht geschrieben "
                    "werden.\n\nDas sind keine gewöhnlichen Dateien. Vorhandene Dateien dieser Namen "
                    "bleiben unverändert.\n\nDie Klassendatei „Face.class“ konnte nicht kopiert werden: "
                    "Sie fehlt im Ordner „%1“ oder lässt sich nicht lesen.\n\nDie Installation von "
                    "KBX-Viewer ist unvollständig; ohne alle vier Klassendateien startet das Applet "
                    "nicht.\n\nDie Datei „Matrix3D.class“ kann nicht geschrieben werden.\n\nUnter diesem "
                    "Namen gibt es bereits einen Ordner. Eine vorhandene Datei dieses Namens bleibt "
                    "unverändert.\n\nDie Klassendatei „OOGL_OFF.class“ wird nicht geschrieben.\n\nSie "
                    "hätte denselben Namen wie die eben gespeicherte OFF-Datei und würde sie ersetzen. Die "
                    "OFF-Datei bleibt, wie sie geschrieben wurde.")
                    .arg(resourcesFolder())});
        QCOMPARE(readAll(dir.filePath(QStringLiteral("OOGL_OFF.class"))),
                 readAll(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.off")));
        // The FIFOs are still FIFOs afterwards: present, not regular files, not links.
        for (const QString& name : {QStringLiteral("one_record.kbx.htm"), QStringLiteral("Viewer41.class")})
            QVERIFY2(QFileInfo(dir.filePath(name)).exists() && !QFileInfo(dir.filePath(name)).isFile() &&
                         !QFileInfo(dir.filePath(name)).isSymLink(),
                     qPrintable(name));
        // At the end OOGL_OFF.class is the only file listed, holding the OFF data checked just
        // above.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("OOGL_OFF.class")});
    }

    // A file that cannot be written is reported; the others are still written.
    void unwritableFilesReported() {
        QVERIFY(Module1::laden(QStringLiteral(KBX_FIXTURES_DIR "/export/one_record.kbx")));
        QTemporaryDir dir;
        // Folders take the names of one class file and of the page. Both are reported in one
        // message, and the remaining class files are still written with their own bytes.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Face.class")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cube.htm")));
        m_user->answerSaveDialog(dir.filePath(QStringLiteral("cube.off")));
        Module1::htmlsave = true;
        Module1::javasave = true;
        Module1::saveoff();
        QCOMPARE(
            m_user->errors,
            QStringList{QStringLiteral(
                "Die Dateien „cube.htm“ und „Face.class“ können nicht geschrieben werden.\n\nUnter diesen "
                "Namen gibt es bereits Ordner. Vorhandene Dateien dieser Namen bleiben unverändert.")});
        QCOMPARE(readAll(dir.filePath(QStringLiteral("Viewer41.class"))), classBytes('A'));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("Matrix3D.class"))), classBytes('C'));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("OOGL_OFF.class"))), classBytes('D'));
    }

private:
    // One resources folder for the whole run; init rewrites its class files before each test.
    QTemporaryDir m_resources;
    // Optional so that init can make a fresh ExportUser for each test and cleanup can drop it.
    std::optional<ExportUser> m_user;
};

QTEST_GUILESS_MAIN(ExportAppletTest)
#include "tst_export_applet.moc"
