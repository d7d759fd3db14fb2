/*
 * Drives the About window through the main window's menu in an offscreen Qt application and checks
 * its layout and fonts, that only one exists at a time, the three ways to close it, and how it
 * picks up logo files from a resources folder. initTestCase points the resources folder at a
 * temporary directory. Before each test, init clears the cached logos and empties that folder;
 * after each test, cleanup closes any open About window and waits until WIInfo::existing() reports
 * none. Tests write JPEG logos with writeLogo and then reopen the window to see which pixmaps it
 * shows.
 */
#include <QtTest>

#include "app/app.h"
#include "app/menubar1.h"
#include "app/wiinfo.h"
#include "app/winhaupt.h"
#include "model/module1.h"
#include "platform/resources.h"

// Whole fonts, so that a failed comparison shows what differs.
namespace QTest {
// Lets QCOMPARE print a differing QFont as its full description string; qstrdup gives the heap
// copy that QTest deletes after printing.
template <>
inline char* toString(const QFont& font) {
    return qstrdup(qPrintable(font.toString()));
}
}  // namespace QTest

namespace {

// Writes a solid-coloured image of the given size as a JPEG file. A failed QVERIFY here returns
// only from this helper, not from the calling test.
void writeLogo(const QString& path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "JPG"));
}

// Triggers the first menu item named "About"; the list must hold at least one item.
void chooseAbout() {
    MenuBar1::instance()->itemsNamed(QStringLiteral("About"))[0]->trigger();
}

// Opens the About window as a user would and returns it, or null when none exists after the
// trigger. The wait for exposure lets geometry and visibility be checked; its result is dropped so
// the caller can test the pointer.
WIInfo* openAbout() {
    chooseAbout();
    WIInfo* w = WIInfo::existing();
    if (w) (void)QTest::qWaitForWindowExposed(w);
    return w;
}

}  // namespace

class AboutTest : public QObject {
    Q_OBJECT
private:
    // One folder for the whole run: its path goes to platform::setResourcesDir once, and init
    // empties it before each test.
    QTemporaryDir resources;

private slots:
    void initTestCase() {
        QVERIFY(QTest::qWaitForWindowExposed(WINhaupt::instance()));
        // Logos are looked up only in this folder, so a test controls which ones exist by writing
        // or removing files here.
        platform::setResourcesDir(resources.path());
    }

    void init() {
        // Forgets logos kept from earlier tests before their files go, so each test sees only what
        // it writes itself.
        resetLogosForTests();
        QDir(resources.path()).removeRecursively();
        QDir().mkpath(resources.path());
    }

    void cleanup() {
        if (WIInfo* w = WIInfo::existing()) w->close();
        // Polls until no About window remains, so the next test's openAbout starts fresh rather
        // than reusing a window left open.
        QTRY_COMPARE(WIInfo::existing(), nullptr);
    }

    void windowAndControls() {
        WIInfo* w = openAbout();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Info"));
        QCOMPARE(w->size(), QSize(238, 315));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!w->isModal());
        QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(w->PushButton1->geometry(), QRect(85, 275, 69, 20));
        QCOMPARE(w->PushButton1->text(), QStringLiteral("OK"));
        QVERIFY(w->PushButton1->isDefault());
        QCOMPARE(w->ImageWell1->geometry(), QRect(39, 52, 160, 160));
        QCOMPARE(w->Canvas1->geometry(), QRect(0, 0, 100, 50));
        QCOMPARE(w->Label1->geometry(), QRect(101, 295, 137, 20));
        QVERIFY(w->Label1->alignment() & Qt::AlignRight);
        QCOMPARE(w->Label1->font().pixelSize(), 9);
        QVERIFY(w->Label1->text().contains(QStringLiteral("KBX-Viewer-Team")));
        // A box of 100 x 26 centred at 119, grown where the font needs it.
        const QRect name = w->Label2->geometry();
        // Checks that the centre lies within half a pixel: with left L and width W the centre is L
        // + W/2, so 2L + W is compared with 2·69 + 100 = 238. For example, a box grown to 104 wide
        // at left 67 gives 134 + 104 = 238.
        QVERIFY(qAbs(2 * name.left() + name.width() - (2 * 69 + 100)) <= 1);
        QCOMPARE(w->Label2->geometry().top(), 224);
        QCOMPARE(w->Label2->height(), 26);
        QVERIFY(w->Label2->width() >= 100);
        QCOMPARE(w->Label2->text(), QStringLiteral("KBX-Viewer"));
        QCOMPARE(w->Label2->font().pixelSize(), 16);
        // The name fits its box.
        QVERIFY(w->Label2->fontMetrics().horizontalAdvance(w->Label2->text()) <= w->Label2->width());
        // The credit line and the button text must fit their widgets too.
        QVERIFY(w->Label1->fontMetrics().horizontalAdvance(w->Label1->text()) <= w->Label1->width());
        QVERIFY(w->PushButton1->fontMetrics().horizontalAdvance(w->PushButton1->text()) <=
                w->PushButton1->width());
        QVERIFY(w->Label2->font().bold());
        QCOMPARE(w->Label3->geometry(), QRect(69, 243, 100, 20));
        QCOMPARE(w->Label3->text(), QStringLiteral("Version 2.5"));
        QVERIFY(w->Label3->alignment() & Qt::AlignHCenter);
    }

    // The button's font is the application's at 12 pixels, nothing else of it
    // changed; the window and the labels without a font of their own keep theirs.
    void buttonFontIsTheButtonsAlone() {
        WIInfo* w = openAbout();
        QVERIFY(w);
        QFont button = QApplication::font();
        button.setPixelSize(12);
        button.setBold(false);
        QCOMPARE(w->PushButton1->font(), button);
        QCOMPARE(w->font(), QApplication::font(w));
        QCOMPARE(w->Label3->font(), QApplication::font(w->Label3));
    }

    // Choosing About again returns the same window, and exactly one visible WIInfo is among the
    // top-level widgets.
    void oneWindowAtATime() {
        WIInfo* first = openAbout();
        QCOMPARE(openAbout(), first);
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<WIInfo*>(top) && top->isVisible()) ++count;
        QCOMPARE(count, 1);
    }

    // Rows: 0 clicks OK, 1 closes the window directly, 2 presses Return once the window is active.
    void closes_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("OK button") << 0;
        QTest::newRow("close box") << 1;
        QTest::newRow("Return key") << 2;
    }
    void closes() {
        QFETCH(int, how);
        WIInfo* w = openAbout();
        QVERIFY(w);
        if (how == 0) QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        if (how == 1) w->close();
        if (how == 2) {
            w->activateWindow();
            // Return is sent only after the window is really active, so the key reaches the window
            // rather than the main window.
            QTRY_COMPARE(QApplication::activeWindow(), w);
            QTest::keyClick(w, Qt::Key_Return);
        }
        QTRY_COMPARE(WIInfo::existing(), nullptr);
    }

    void missingLogosShowOnceThere() {
        WIInfo* w = openAbout();
        QVERIFY(w->ImageWell1->pixmap().isNull());
        QVERIFY(w->Canvas1->pixmap().isNull());
        QCOMPARE(w->Label2->text(), QStringLiteral("KBX-Viewer"));
        w->close();
        QTRY_COMPARE(WIInfo::existing(), nullptr);

        // Each logo shows once its own file exists: the 160 × 160 file fills ImageWell1 while
        // Canvas1 stays empty until the 100 × 50 file is written.
        writeLogo(resources.filePath(QStringLiteral("KBXlogo160.jpg")), QSize(160, 160), Qt::blue);
        w = openAbout();
        QCOMPARE(w->ImageWell1->pixmap().size(), QSize(160, 160));
        QVERIFY(w->Canvas1->pixmap().isNull());
        w->close();
        QTRY_COMPARE(WIInfo::existing(), nullptr);

        writeLogo(resources.filePath(QStringLiteral("vodovezerovizovod-100px.jpg")), QSize(100, 50), Qt::red);
        w = openAbout();
        QCOMPARE(w->Canvas1->pixmap().size(), QSize(100, 50));
        QCOMPARE(w->ImageWell1->pixmap().size(), QSize(160, 160));
    }

    // Once found, a logo is kept: gone or changed files do not matter for the rest of the run.
    void foundLogosAreNotReadAgain() {
        writeLogo(resources.filePath(QStringLiteral("KBXlogo160.jpg")), QSize(160, 160), Qt::blue);
        writeLogo(resources.filePath(QStringLiteral("vodovezerovizovod-100px.jpg")), QSize(100, 50), Qt::red);
        WIInfo* w = openAbout();
        QVERIFY(!w->ImageWell1->pixmap().isNull());
        w->close();
        QTRY_COMPARE(WIInfo::existing(), nullptr);
        // If the logos were read again, the window would show a 20 × 20 image and an empty canvas;
        // the expected sizes are those of the first files.
        writeLogo(resources.filePath(QStringLiteral("KBXlogo160.jpg")), QSize(20, 20), Qt::green);
        QFile::remove(resources.filePath(QStringLiteral("vodovezerovizovod-100px.jpg")));
        w = openAbout();
        QCOMPARE(w->ImageWell1->pixmap().size(), QSize(160, 160));
        QCOMPARE(w->Canvas1->pixmap().size(), QSize(100, 50));
    }

    // The About window is not modal: clicking the zoom spin box's up button in the main window
    // still raises Module1::zoomfaktor by exactly one, and the About window stays open.
    void mainWindowWorksWhileOpen() {
        openAbout();
        WINhaupt* main = WINhaupt::instance();
        const qint64 zoom = Module1::zoomfaktor;
        QTest::mouseClick(main->UPDzoom->upButton(), Qt::LeftButton);
        QCOMPARE(Module1::zoomfaktor, zoom + 1);
        QVERIFY(WIInfo::existing());
    }
};

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the environment names another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    // The main window is made before the tests so initTestCase can wait for it to be exposed.
    WINhaupt::instance();
    AboutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about.moc"
