/*
 * Qt Test suite that drives Module1's global state through its loading, projection and drawing
 * procedures and checks the results. Before each test, init resets the module and its UI callbacks
 * and routes error messages into m_errors; after each test, cleanup removes the dialog and error
 * handlers. The loading tests supply fixture files either through a scripted file dialog or
 * directly to laden. They then check the counts, arrays, debug selection, inspector callback and
 * error text. The drawing test installs switch and repaint callbacks, draws an example model and
 * inspects the buffer's pixels. main selects the offscreen platform before QApplication exists.
 */
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "model/module1.h"
#include "model/projection.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "tests/ordinaryfilerights.h"

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);

// Joins a name to the build-defined fixtures directory; "triangle.kbx" becomes KBX_FIXTURES_DIR
// followed by "/triangle.kbx".
QString fixture(const char* name) {
    return QStringLiteral(KBX_FIXTURES_DIR "/") + QLatin1String(name);
}

// QRect's right() and bottom() are inclusive, so QRect(0, 0, 400, 400) visits x and y from 0 to
// 399, which is 160000 pixels. The area must lie inside the image.
qsizetype countColour(const QImage& image, QRgb colour, const QRect& area) {
    qsizetype n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

}  // namespace

// The program's state and the procedures that load, project and draw it.
class Module1Test : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Module1::resetForTests();
        Module1::ui() = {};
        m_errors.clear();
        // Messages are collected instead of shown, so tests can count them and match their text.
        platform::setErrorHandler([this](const QString& text) { m_errors.append(text); });
    }
    void cleanup() {
        // Clearing both handlers keeps lambdas that capture this test's locals or this from being
        // called after the test ends.
        platform::setFileDialogHandler({});
        platform::setErrorHandler({});
    }

    void loadsThroughTheOpenDialog() {
        int closed = 0;
        // Set values that are not the defaults, so the test can tell what a load resets
        // (inspector, debug selection) from what it keeps (view origin and zoom).
        Module1::ui().closeInspector = [&] { ++closed; };
        Module1::debugpkt = 2;
        Module1::debuglinie = 3;
        Module1::origx = 123;
        Module1::zoomfaktor = 7;
        int asked = 0;
        // Answers only Open requests with the triangle fixture and cancels any other kind. The
        // variable asked shows that exactly one dialog was requested.
        platform::setFileDialogHandler([&](platform::FileDialogKind kind, const QString&) {
            ++asked;
            return kind == platform::FileDialogKind::Open ? std::optional<QString>(fixture("triangle.kbx"))
                                                          : std::nullopt;
        });
        Module1::datenlesen();
        QCOMPARE(asked, 1);
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(Module1::datname, QStringLiteral("triangle.kbx"));
        QCOMPARE(Module1::anzpkt, 3);
        QCOMPARE(Module1::anzlin, 4);
        QCOMPARE(Module1::punkt[2][1], 1.0);
        QCOMPARE(Module1::punkt[3][2], 1.0);
        QCOMPARE(Module1::linie[1][1], 1);
        QCOMPARE(Module1::linie[1][2], 0);
        QCOMPARE(Module1::linie[4][2], 12);
        // A successful load closes the inspector once and clears the debug point and line
        // selection.
        QCOMPARE(closed, 1);
        QCOMPARE(Module1::debugpkt, 0);
        QCOMPARE(Module1::debuglinie, 0);
        // The view survives a load.
        QCOMPARE(Module1::origx, 123);
        QCOMPARE(Module1::zoomfaktor, 7);
    }

    void cancelledDialogChangesNothing() {
        QVERIFY(Module1::laden(fixture("triangle.kbx")));
        Module1::debugpkt = 1;
        bool closed = false;
        Module1::ui().closeInspector = [&] { closed = true; };
        // Returning nullopt acts as a cancel. datenlesen must then leave the model, the selection
        // and the inspector untouched, and report nothing.
        platform::setFileDialogHandler([](platform::FileDialogKind, const QString&) { return std::nullopt; });
        Module1::datenlesen();
        QCOMPARE(Module1::datname, QStringLiteral("triangle.kbx"));
        QCOMPARE(Module1::anzpkt, 3);
        QCOMPARE(Module1::debugpkt, 1);
        QVERIFY(!closed);
        QVERIFY(m_errors.isEmpty());
    }

    void rejectedFileKeepsTheModel() {
        QVERIFY(Module1::laden(fixture("triangle.kbx")));
        Module1::debugpkt = 2;
        Module1::debuglinie = 1;
        bool closed = false;
        Module1::ui().closeInspector = [&] { closed = true; };
        QVERIFY(!Module1::laden(fixture("bad_point_number.kbx")));
        QCOMPARE(Module1::datname, QStringLiteral("triangle.kbx"));
        QCOMPARE(Module1::anzpkt, 3);
        QCOMPARE(Module1::anzlin, 4);
        QCOMPARE(Module1::linie[4][2], 12);
        QCOMPARE(Module1::debugpkt, 2);
        QCOMPARE(Module1::debuglinie, 1);
        QVERIFY(!closed);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(QStringLiteral("„bad_point_number.kbx“")), qPrintable(m_errors[0]));
        QVERIFY2(m_errors[0].contains(QStringLiteral("Zeile 7:")), qPrintable(m_errors[0]));
        QVERIFY2(m_errors[0].contains(QStringLiteral("3001")), qPrintable(m_errors[0]));
    }

    // Each row is a path that is not a readable ordinary file, paired with the German fragment its
    // message must contain. The device row relies on a Unix /dev/zero.
    void unopenableFilesKeepTheModel_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory") << QStringLiteral(KBX_FIXTURES_DIR) << "Ordner";
        QTest::newRow("missing") << fixture("does-not-exist.kbx") << "nicht vorhanden";
        QTest::newRow("device") << QStringLiteral("/dev/zero") << "keine gewöhnliche Datei";
    }
    void unopenableFilesKeepTheModel() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QVERIFY(Module1::laden(fixture("triangle.kbx")));
        QVERIFY(!Module1::laden(path));
        QCOMPARE(Module1::datname, QStringLiteral("triangle.kbx"));
        QCOMPARE(Module1::anzpkt, 3);
        QCOMPARE(m_errors.size(), 1);
        // Only the file name is required in the message, not the full path.
        QVERIFY2(m_errors[0].contains(QFileInfo(path).fileName()), qPrintable(m_errors[0]));
        QVERIFY2(m_errors[0].contains(reason), qPrintable(m_errors[0]));
    }

    void unreadableFileKeepsTheModel() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.kbx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\n1 1 1\n0\n");
        file.close();
        // Owner write-only permission means the file exists but cannot be opened for reading.
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        QVERIFY(Module1::laden(fixture("triangle.kbx")));
        const OrdinaryFileRights asAUser;
        // Confirms the read really fails while asAUser is alive, so the following laden call tests
        // the open failure rather than parsing.
        QVERIFY(!QFile(path).open(QIODevice::ReadOnly));
        QVERIFY(!Module1::laden(path));
        QCOMPARE(Module1::anzpkt, 3);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains(QStringLiteral("secret.kbx")));
    }

    // Rows above the new counts must not keep an earlier model's points.
    void smallerModelClearsOldRows() {
        QVERIFY(Module1::laden(fixture("triangle.kbx")));
        // Loading three points and then one point shows whether rows used only by the larger model
        // are left behind.
        QVERIFY(Module1::laden(fixture("one_point.kbx")));
        QCOMPARE(Module1::anzpkt, 1);
        QCOMPARE(Module1::anzlin, 1);
        QCOMPARE(Module1::punkt[1][3], 1.0);
        // Rows 2 to 3 of punkt and 2 to 4 of linie were filled by the triangle and must now be
        // zero.
        for (int i = 2; i <= 3; ++i)
            for (int j = 0; j <= 3; ++j) QCOMPARE(Module1::punkt[i][j], 0.0);
        for (int k = 2; k <= 4; ++k)
            for (int j = 0; j <= 2; ++j) QCOMPARE(Module1::linie[k][j], 0);
    }

    // Module1::rotation2 reads angles 1 and 3 and the zoom, and nothing else.
    void rotation2UsesTheModuleState() {
        Module1::resetForTests();
        Module1::rotwinkel = {5.0, 0.3925, -3.0, -0.785};
        Module1::zoomfaktor = 12;
        Module1::rotation2();
        // The expected basis comes straight from computeBasis with entries 1 and 3 and the zoom.
        const kbx::Basis expected = kbx::computeBasis(0.3925, -0.785, 12);
        QCOMPARE(Module1::basis, expected);
        // Changing entries 0 and 2 must leave the basis equal, which shows they are not read.
        Module1::rotwinkel[0] = 1.0;
        Module1::rotwinkel[2] = 2.0;
        Module1::rotation2();
        QCOMPARE(Module1::basis, expected);
        Module1::resetForTests();
    }

    // The module draws its state into the 2000 x 1000 buffer with the main window's
    // boxes, asks for a repaint, and an example model comes out as expected.
    void moduleDrawsAnExample() {
        Module1::resetForTests();
        // boxes is captured by reference, so setting boxes.punkte later changes what the switches
        // callback returns.
        kbx::RenderSwitches boxes;  // as the main window starts: points off
        int repaints = 0;
        Module1::ui().switches = [&] { return boxes; };
        Module1::ui().repaint = [&] { ++repaints; };
        // init must allocate the 2000 by 1000 RGB32 buffer and request one repaint. The canvas
        // must be red at (200, 200) with no white in the 400 by 400 area.
        Module1::init();
        QCOMPARE(Module1::zebild.size(), QSize(2000, 1000));
        QCOMPARE(Module1::zebild.format(), QImage::Format_RGB32);
        QCOMPARE(repaints, 1);
        QCOMPARE(Module1::zebild.pixel(200, 200), kRed);
        QCOMPARE(countColour(Module1::zebild, kWhite, QRect(0, 0, 400, 400)), 0);

        QVERIFY(Module1::laden(QStringLiteral(KBX_EXAMPLES_DIR "/ikosaeder.kbx")));
        boxes.punkte = true;
        Module1::zeichnen();
        QCOMPARE(repaints, 2);
        const QImage& buffer = Module1::zebild;
        QVERIFY(countColour(buffer, kWhite, QRect(0, 0, 400, 400)) > 0);
        // Each palette code from 9 to 14 must cover more than 20 pixels of the canvas.
        for (const qint64 code : {9, 10, 11, 12, 13, 14})
            QVERIFY2(countColour(buffer, kbx::paletteColour(code), QRect(0, 0, 400, 400)) > 20,
                     qPrintable(QStringLiteral("colour %1").arg(code)));
        // Beyond the canvas the buffer stays as init cleared it.
        QCOMPARE(countColour(buffer, kBlack, QRect(400, 0, 1600, 1000)), qsizetype(1600) * 1000);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("ikosaeder.png"));
        // PNG is lossless, so the saved canvas, reloaded as RGB32, must equal the copy pixel for
        // pixel.
        const QImage view = buffer.copy(0, 0, 400, 400);
        QVERIFY(view.save(file));
        QCOMPARE(QImage(file).convertToFormat(QImage::Format_RGB32), view);

        // Clears callbacks that capture boxes and repaints before these locals go out of scope.
        Module1::ui() = {};
        Module1::resetForTests();
    }

private:
    // Filled by the error handler installed in init and cleared before each test.
    QStringList m_errors;
};

int main(int argc, char** argv) {
    // Uses offscreen rendering unless the caller chose a platform; this must happen before
    // QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Module1Test test;
    // qExec runs each private slot as a test, with init before and cleanup after each one.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_module1.moc"
