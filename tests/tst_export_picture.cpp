/*
 * Checks Module1::savepic, which writes the canvas to a file the user picks in the save dialog. It
 * also checks that the canvas is redrawn and that failures reach the user. Each test goes through
 * a fresh ExportUser, which answers the dialog and records the proposed names and the error texts.
 * A test sets the canvas and the dialog's answer, calls savepic, and then inspects the temporary
 * folder, the repaint count and the recorded messages.
 */
#include <QImageReader>
#include <QtTest>

#include "export/module1export.h"
#include "model/module1.h"
#include "platform/startup.h"
#include "tst_export_support.h"

class ExportPictureTest : public QObject {
    Q_OBJECT
private slots:
    // The program's own start-up: a write past the file size limit fails instead
    // of ending the process.
    void initTestCase() { platform::ignoreFileSizeSignal(); }
    void init() {
        Module1::resetForTests();
        // Clears the handlers left by the previous test before the repaint counter is installed.
        Module1::ui() = {};
        Module1::ui().repaint = [this] { ++m_repaints; };
        Module1::init();
        // Zeroed after Module1::init so that any repaint done by init does not count against the
        // test.
        m_repaints = 0;
        // A new ExportUser installs its own error handler, and cleanup removes it again by
        // resetting the optional.
        m_user.emplace();
    }
    void cleanup() { m_user.reset(); }

    // Three canvas sizes, two of them not square, so that a mix-up of width and height would fail.
    void pictureIsTheCanvas_data() {
        QTest::addColumn<QSize>("canvas");
        QTest::newRow("at start") << QSize(400, 400);
        QTest::newRow("resized") << QSize(577, 401);
        QTest::newRow("largest") << QSize(1424, 865);
    }
    void pictureIsTheCanvas() {
        QFETCH(QSize, canvas);
        QVERIFY(Module1::laden(QStringLiteral(KBX_EXAMPLES_DIR "/wuerfel.kbx")));
        // The canvas size comes from breite and hoehe, while zebild may be larger; only the
        // top-left canvas area belongs in the picture.
        Module1::breite = canvas.width();
        Module1::hoehe = canvas.height();
        // Old pixels outside the canvas must not reach the picture.
        Module1::zebild.fill(Qt::white);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("bild"));
        // The chosen path has no extension, so the format check below cannot rely on the name.
        m_user->answerSaveDialog(target);
        Module1::savepic();
        // The dialog proposes the bare name "bild".
        QCOMPARE(m_user->proposed, QStringList{QStringLiteral("bild")});
        QCOMPARE(m_repaints, 1);
        // Exactly the chosen name, no extension added, and a PNG whatever the name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bild")});
        QImageReader reader(target);
        // QImageReader detects the format from the file's content, because the name carries no
        // extension.
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), canvas);
        // The expected picture is the top-left canvas area of zebild.
        const QImage shown = Module1::zebild.copy(QRect(QPoint(0, 0), canvas));
        // Converted to RGB32 so that a difference in pixel format alone does not fail the
        // comparison.
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), shown);
        QVERIFY(m_user->errors.isEmpty());
    }

    void cancelledDialogWritesNothingButRedraws() {
        QTemporaryDir dir;
        // The working folder is moved into the temporary folder, so any file written to a relative
        // default name would show up there.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        m_user->answerSaveDialog(std::nullopt);
        Module1::savepic();
        // Restored before the checks, because a failing QCOMPARE returns at once and would
        // otherwise leave the working folder changed.
        QDir::setCurrent(before);
        // A cancelled dialog still redraws the canvas exactly once.
        QCOMPARE(m_repaints, 1);
        QCOMPARE(m_user->proposed.size(), 1);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(m_user->errors.isEmpty());
    }

    void unwritableFileReported() {
        QTemporaryDir dir;
        // A folder named "bild" already sits at the chosen path, so the file cannot be written
        // there.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bild")));
        m_user->answerSaveDialog(dir.filePath(QStringLiteral("bild")));
        Module1::savepic();
        QCOMPARE(m_user->errors.size(), 1);
        // The message names the file in German quotation marks; on failure the whole text is
        // printed.
        QVERIFY2(m_user->errors[0].contains(QStringLiteral("„bild“")), qPrintable(m_user->errors[0]));
    }

    // On a full disk the picture being replaced stays as it was.
    void fullDiskKeepsTheOldPicture() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("bild"));
        // Gives the target known content, so that a partial overwrite would be visible.
        writeFile(target, "old picture");
        m_user->answerSaveDialog(target);
        {
            // The limit ends with this scope, so the checks below read files under the normal
            // limit again.
            FileSizeLimit limit(100);
            Module1::savepic();
        }
        // The old bytes are unchanged, so the failed export did not truncate the existing file.
        QCOMPARE(readAll(target), QByteArray("old picture"));
        QCOMPARE(m_user->errors.size(), 1);
        QVERIFY2(m_user->errors[0].contains(QStringLiteral("„bild“")), qPrintable(m_user->errors[0]));
        QVERIFY2(m_user->errors[0].contains(QStringLiteral("größer, als das System erlaubt")),
                 qPrintable(m_user->errors[0]));
    }

private:
    int m_repaints = 0;
    std::optional<ExportUser> m_user;
};

QTEST_MAIN(ExportPictureTest)
#include "tst_export_picture.moc"
