#include <QtTest>

#include "export/appletfiles.h"
#include "export/module1export.h"
#include "model/module1.h"
#include "platform/resources.h"
#include "tst_export_support.h"

namespace {

const QStringList kClassFiles = {QStringLiteral("Viewer41.class"), QStringLiteral("Face.class"),
                                 QStringLiteral("Matrix3D.class"), QStringLiteral("OOGL_OFF.class")};

// Bytes a text conversion or line-end translation would change.
QByteArray classBytes(char tag) {
    QByteArray bytes("\xCA\xFE\xBA\xBE", 4);
    bytes += tag;
    bytes += QByteArray("\0\r\n\n\r\x80\x81\xFC\xFF\x1A", 10);
    return bytes + QByteArray(3000, tag);
}

}  // namespace

class ExportAppletTest : public QObject {
    Q_OBJECT
private slots:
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
        m_user.reset();
        platform::setResourcesDir({});
    }

    void pageName_data() {
        QTest::addColumn<QString>("dat");
        QTest::addColumn<QString>("datname");
        QTest::addColumn<QString>("page");
        QTest::newRow("off file") << "cube.off" << "wuerfel.kbx" << "cube.htm";
        QTest::newRow("no .off after a load") << "cube" << "wuerfel.kbx" << "wuerfel.kbx.htm";
        QTest::newRow("no .off before a load") << "cube" << "3D" << "3D.htm";
        QTest::newRow(".off inside the name") << "a.off.txt" << "x.kbx" << "a.off.htm";
        QTest::newRow("only .off") << ".off" << "x.kbx" << ".htm";
        QTest::newRow("capitals") << "CUBE.OFF" << "x.kbx" << "CUBE.htm";
        QTest::newRow("umlaut") << "Würfel.off" << "x.kbx" << "Würfel.htm";
    }
    void pageName() {
        QFETCH(QString, dat);
        QFETCH(QString, datname);
        QFETCH(QString, page);
        Module1::datname = datname;
        QTemporaryDir dir;
        Module1::saveHTML(dir.path() + QLatin1Char('/'), dat);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{page});
        QVERIFY(m_user->errors.isEmpty());
    }

    void pageBytes_data() {
        QTest::addColumn<QString>("dat");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << "cube.off" << QByteArray("cube.off");
        QTest::newRow("Windows-1252 letters as bytes") << "Würfel €.off" << QByteArray("W\xFCrfel \x80.off");
        QTest::newRow("attribute characters escaped")
            << "a&b\"c<d>.off" << QByteArray("a&amp;b&quot;c&lt;d&gt;.off");
        QTest::newRow("others as references") << QString::fromUtf8("Ω→\xF0\x9F\x98\x80.off")
                                              << QByteArray("&#937;&#8594;&#128512;.off");
    }
    void pageBytes() {
        QFETCH(QString, dat);
        QFETCH(QByteArray, value);
        QByteArray expected = readAll(QStringLiteral(KBX_FIXTURES_DIR "/export/cube.htm"));
        expected.replace("value=\"cube.off\"", "value=\"" + value + "\"");
        QCOMPARE(kbx::appletPage(dat), expected);
        QTemporaryDir dir;
        Module1::saveHTML(dir.path() + QLatin1Char('/'), dat);
        QCOMPARE(readAll(dir.filePath(kbx::appletPageBaseName(dat, Module1::datname) + QStringLiteral(".htm"))),
                 expected);
    }

    void classFilesCopiedByteForByte() {
        QTemporaryDir dir;
        // An older export in the same folder is replaced.
        writeFile(dir.filePath(QStringLiteral("Face.class")), QByteArray(10000, 'z'));
        Module1::savejava(dir.path() + QLatin1Char('/'));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("Face.class"), QStringLiteral("Matrix3D.class"),
                              QStringLiteral("OOGL_OFF.class"), QStringLiteral("Viewer41.class")}));
        for (const QString& name : kClassFiles)
            QCOMPARE(readAll(dir.filePath(name)), readAll(m_resources.filePath(name)));
        QVERIFY(m_user->errors.isEmpty());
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

    // Each resource is read once per run; one that was missing then stays empty.
    void resourcesReadOnce() {
        QVERIFY(QFile::remove(m_resources.filePath(QStringLiteral("Face.class"))));
        QTemporaryDir first;
        Module1::savejava(first.path() + QLatin1Char('/'));
        QCOMPARE(readAll(first.filePath(QStringLiteral("Face.class"))), QByteArray());
        QCOMPARE(readAll(first.filePath(QStringLiteral("Viewer41.class"))), classBytes('A'));
        QCOMPARE(readAll(first.filePath(QStringLiteral("OOGL_OFF.class"))), classBytes('D'));

        writeFile(m_resources.filePath(QStringLiteral("Face.class")), classBytes('B'));
        writeFile(m_resources.filePath(QStringLiteral("Viewer41.class")), QByteArray("changed"));
        QTemporaryDir second;
        Module1::savejava(second.path() + QLatin1Char('/'));
        QCOMPARE(readAll(second.filePath(QStringLiteral("Face.class"))), QByteArray());
        QCOMPARE(readAll(second.filePath(QStringLiteral("Viewer41.class"))), classBytes('A'));
        QVERIFY(m_user->errors.isEmpty());
    }

    void noResourcesFolderGivesEmptyFiles() {
        platform::setResourcesDir(m_resources.filePath(QStringLiteral("nowhere")));
        QTemporaryDir dir;
        Module1::savejava(dir.path() + QLatin1Char('/'));
        for (const QString& name : kClassFiles) {
            QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
            QCOMPARE(QFileInfo(dir.filePath(name)).size(), 0);
        }
    }

    // A file that cannot be written is reported; the others are still written.
    void unwritableFilesReported() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Face.class")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cube.htm")));
        Module1::saveHTML(dir.path() + QLatin1Char('/'), QStringLiteral("cube.off"));
        Module1::savejava(dir.path() + QLatin1Char('/'));
        QCOMPARE(m_user->errors.size(), 2);
        QVERIFY2(m_user->errors[0].contains(QStringLiteral("„cube.htm“")), qPrintable(m_user->errors[0]));
        QVERIFY2(m_user->errors[1].contains(QStringLiteral("„Face.class“")), qPrintable(m_user->errors[1]));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("Viewer41.class"))), classBytes('A'));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("Matrix3D.class"))), classBytes('C'));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("OOGL_OFF.class"))), classBytes('D'));
    }

private:
    QTemporaryDir m_resources;
    std::optional<ExportUser> m_user;
};

QTEST_GUILESS_MAIN(ExportAppletTest)
#include "tst_export_applet.moc"
