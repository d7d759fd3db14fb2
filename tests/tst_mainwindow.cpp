#include <QClipboard>
#include <QtTest>
#include <cerrno>
#include <cmath>

#include <sys/resource.h>
#include <unistd.h>

#include "app/app.h"
#include "app/menubar1.h"
#include "app/wiinfo.h"
#include "app/winhaupt.h"
#include "export/winexport.h"
#include "inspector/windebug.h"
#include "model/module1.h"
#include "model/renderer.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "tests/compareexactly.h"
#include "tests/expectedpictures.h"

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void mouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
    const QPointF local(x, y);
    QMouseEvent event(type, local, w->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void press(QWidget* w, int x, int y) {
    mouse(w, QEvent::MouseButtonPress, x, y, Qt::LeftButton);
}
void drag(QWidget* w, int x, int y) {
    mouse(w, QEvent::MouseMove, x, y, Qt::LeftButton);
}

// angle in eighths of a degree, positive away from the user, as a wheel reports it.
void wheel(QWidget* w, int angle) {
    const QPointF local(50, 50);
    QWheelEvent event(local, w->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// The colours that tell the three kinds of element apart in a picture of square.kbx.
constexpr QRgb kBackground = qRgb(0, 0, 0);
constexpr QRgb kPointColour = qRgb(255, 255, 255);
constexpr QRgb kSquareColour = qRgb(0, 150, 0);  // colour code 2
constexpr QRgb kAxisColour = qRgb(255, 0, 0);

// Which of points, lines and axes a picture shows, as "Punkte Linien Achsen" with
// those that are missing left out.
QString elementsShown(const QImage& picture) {
    qsizetype points = 0, lines = 0, axes = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            points += p == kPointColour;
            lines += p == kSquareColour;
            axes += p == kAxisColour;
        }
    QStringList shown;
    // A handful of pixels could come from anything; each element draws dozens.
    if (points > 20) shown << QStringLiteral("Punkte");
    if (lines > 20) shown << QStringLiteral("Linien");
    if (axes > 20) shown << QStringLiteral("Achsen");
    return shown.join(QLatin1Char(' '));
}

// The PNG file signature.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Runs step inside the application's event loop; the loop's exit code, or 99 when
// nothing ends the loop within 5 s.
int execWith(const std::function<void()>& step) {
    QTimer::singleShot(0, qApp, step);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    return QCoreApplication::exec();
}

// Claims every key with Ctrl for the field it watches, as QLineEdit claims its editing
// keys through ShortcutOverride (Ctrl+E is "end of line" in Qt's X11 key scheme; the
// offscreen platform uses a scheme without it).
class ClaimsControlKeys : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride ||
            !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier))
            return false;
        event->accept();
        return true;
    }
};

// Watches the one-shot timer of the main window: scrambles the basis and the picture
// just before it fires, then records what its handler made of them.
class TimerProbe : public QObject {
public:
    QElapsedTimer sinceBuild;
    int fired = 0;
    qint64 firedAfterMs = -1;
    kbx::Basis basis{};
    QImage picture;  // the canvas area of the drawing buffer
    int repaintsBefore = 0;
    int repaintsAfter = 0;
    const int* repaints = nullptr;

    void watch(QTimer* timer) {
        timer->installEventFilter(this);
        // Connected after the window's own handler, so this runs once that is done.
        connect(timer, &QTimer::timeout, this, [this] {
            ++fired;
            firedAfterMs = sinceBuild.elapsed();
            repaintsAfter = *repaints;
            basis = Module1::basis;
            picture = Module1::zebild.copy(0, 0, static_cast<int>(Module1::breite),
                                           static_cast<int>(Module1::hoehe));
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            repaintsBefore = *repaints;
            Module1::basis = {};
            Module1::zebild.fill(Qt::blue);
        }
        return false;
    }
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private:
    WINhaupt* w = nullptr;
    int paints = 0;  // repaint requests since the last check
    TimerProbe timer;

    void setContentSize(int width, int height) {
        const QSize frame = w->size() - w->content()->size();
        w->resize(QSize(width, height) + frame);
        QTRY_COMPARE(w->content()->size(), QSize(width, height));
    }

    void loadSquare() {
        QVERIFY(Module1::laden(fixture("square.kbx")));
        Module1::zeichnen();
        paints = 0;
    }

    // Chooses a menu item as the user does: a click on its menu's title in the menu
    // bar, then a click on the item in the menu that opens.
    void chooseMenuItem(const QString& name) {
        QAction* item = MenuBar1::instance()->itemsNamed(name).value(0);
        QVERIFY(item);
        QMenuBar* bar = w->menuBar();
        for (QAction* title : bar->actions()) {
            QMenu* menu = title->menu();
            if (!menu || !menu->actions().contains(item)) continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
            QTRY_VERIFY(menu->isVisible());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            QTRY_VERIFY(!menu->isVisible());
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no menu holds %1").arg(name)));
    }

private slots:
    void initTestCase() {
        timer.sinceBuild.start();
        w = WINhaupt::instance();
        QVERIFY(w);
        const auto repaint = Module1::ui().repaint;
        Module1::ui().repaint = [this, repaint] {
            ++paints;
            repaint();
        };
        timer.repaints = &paints;
        timer.watch(w->Timer1);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The start-up timer's redraw would count as a repaint of whichever test runs then,
        // and it must see the start state: every test begins after it.
        QTRY_COMPARE_WITH_TIMEOUT(timer.fired, 1, 5000);
    }

    void init() {
        w->RBdrag[0]->setChecked(true);
        w->CBpunkte->setChecked(false);
        w->CBlinien->setChecked(true);
        w->CBachsen->setChecked(true);
        setContentSize(576, 435);
        Module1::resetForTests();
        Module1::init();
        paints = 0;
    }

    void cleanup() {
        // An arrow a failed check left held would go on stepping into the next test.
        if (WINhaupt* main = WINhaupt::existing())
            for (QToolButton* arrow : {main->UPDzoom->upButton(), main->UPDzoom->downButton()})
                if (arrow->isDown()) QTest::mouseRelease(arrow, Qt::LeftButton);
        platform::setFileDialogHandler({});
        platform::setErrorHandler({});
        for (QWidget* window :
             std::initializer_list<QWidget*>{WINdebug::existing(), WINexport::existing(), WIInfo::existing()})
            if (window) window->close();
    }

    // The timer fires once, about 500 ms after the window is built, and its handler
    // computes the basis and redraws: no model yet, the start view.
    void timerRedrawsOnceAfterOpen() {
        QCOMPARE(timer.fired, 1);
        QVERIFY2(timer.firedAfterMs >= 450, qPrintable(QString::number(timer.firedAfterMs)));
        QVERIFY(timer.basis == viewBasis(0.3925, -0.785, 10));
        COMPARE_PICTURES(timer.picture, drawn(kNoModel, View{}));
        QCOMPARE(timer.repaintsAfter, timer.repaintsBefore + 1);
        QVERIFY(!w->Timer1->isActive());
    }

    void oneMainWindow() {
        QCOMPARE(WINhaupt::instance(), w);
        QCOMPARE(WINhaupt::existing(), w);
    }

    void initialState() {
        QCOMPARE(w->windowTitle(), QStringLiteral("KBX-Viewer"));
        QCOMPARE(w->content()->size(), QSize(576, 435));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(w->menuBar(), MenuBar1::instance());
        QCOMPARE(w->EFzoom->text(), QStringLiteral("10"));
        QVERIFY(!w->CBpunkte->isChecked());
        QVERIFY(w->CBlinien->isChecked());
        QVERIFY(w->CBachsen->isChecked());
        QVERIFY(w->RBdrag[0]->isChecked());
        QVERIFY(!w->RBdrag[1]->isChecked());
        QCOMPARE(Module1::rotwinkel[1], 0.3925);
        QCOMPARE(Module1::rotwinkel[3], -0.785);
        QCOMPARE(Module1::zebild.size(), QSize(2000, 1000));
        QCOMPARE(w->CAhaupt->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w->UPDzoom->focusPolicy(), Qt::NoFocus);
        QVERIFY(w->Timer1->isSingleShot());
        QCOMPARE(w->Timer1->interval(), 500);
    }

    // Past the file size limit ("ulimit -f") a write fails; the program started as
    // it starts goes on, and its save can say why.
    void survivesAWritePastTheFileSizeLimit() {
        QTemporaryFile file;
        QVERIFY(file.open());
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        rlimit lower = old;
        lower.rlim_cur = 4;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &lower) == 0);
        const auto restore = qScopeGuard([&old] { ::setrlimit(RLIMIT_FSIZE, &old); });
        QCOMPARE(::write(file.handle(), "too long", 8), ssize_t(4));
        errno = 0;
        QCOMPARE(::write(file.handle(), "long", 4), ssize_t(-1));
        QCOMPARE(errno, EFBIG);
    }

    // The limits are the window's own (the menu bar above the content), so a window
    // manager gets them as hints; the content then stays between 576 x 435 and 1600 x 900.
    void sizeLimits() {
        const int bar = w->menuBar()->height();
        QVERIFY(bar > 0);
        QCOMPARE(w->minimumSize(), QSize(576, 435 + bar));
        QCOMPARE(w->maximumSize(), QSize(1600, 900 + bar));
        QVERIFY(w->windowHandle());
        QCOMPARE(w->windowHandle()->minimumSize(), w->minimumSize());
        QCOMPARE(w->windowHandle()->maximumSize(), w->maximumSize());
        w->resize(3000, 2000);
        QTRY_COMPARE(w->size(), w->maximumSize());
        QTRY_COMPARE(w->content()->size(), QSize(1600, 900));
        w->resize(100, 100);
        QTRY_COMPARE(w->size(), w->minimumSize());
        QTRY_COMPARE(w->content()->size(), QSize(576, 435));
    }

    // Before any load: a black canvas with the red origin dot, axes and letters only.
    void firstPicture() {
        int red = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                const QRgb p = Module1::zebild.pixel(x, y) & 0xFFFFFF;
                if (p == 0xFF0000)
                    ++red;
                else
                    QVERIFY2(p == 0,
                             qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(p, 6, 16)));
            }
        QCOMPARE(Module1::zebild.pixel(200, 200) & 0xFFFFFF, 0xFF0000u);
        QVERIFY2(red > 200, qPrintable(QString::number(red)));  // three axes, the dot and the letters
        // The canvas shows the buffer from its top-left corner.
        const QImage shown = canvasPicture(w);
        QCOMPARE(shown.size(), QSize(400, 400));
        COMPARE_PICTURES(shown, Module1::zebild.copy(0, 0, 400, 400));
    }

    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");  // in content coordinates
        QTest::addColumn<QString>("caption");
        QTest::newRow("GroupBox1") << "GroupBox1" << QRect(16, 15, 132, 97) << "Anzeige";
        QTest::newRow("CBpunkte") << "CBpunkte" << QRect(27, 37, 72, 22) << "Punkte";
        QTest::newRow("CBlinien") << "CBlinien" << QRect(27, 56, 72, 22) << "Linien";
        QTest::newRow("CBachsen") << "CBachsen" << QRect(27, 85, 114, 22) << "Achsen";
        QTest::newRow("GroupBox2") << "GroupBox2" << QRect(16, 124, 132, 159) << "Ansicht";
        QTest::newRow("PushButton1") << "PushButton1" << QRect(49, 246, 68, 20) << "reset";
        QTest::newRow("UPDzoom") << "UPDzoom" << QRect(121, 153, 13, 23) << "";
        QTest::newRow("Label1") << "Label1" << QRect(28, 153, 45, 20) << "Zoom";
        QTest::newRow("EFzoom") << "EFzoom" << QRect(73, 153, 40, 22) << "10";
        QTest::newRow("CAhaupt") << "CAhaupt" << QRect(156, 15, 400, 400) << "";
        QTest::newRow("PushButton2") << "PushButton2" << QRect(29, 304, 109, 20) << "KBX laden";
        QTest::newRow("PushButton3") << "PushButton3" << QRect(29, 358, 109, 20) << "Debug";
    }
    void geometry() {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        auto* control = w->content()->findChild<QWidget*>(name);
        QVERIFY(control);
        const QPoint topLeft = control->mapTo(w->content(), QPoint(0, 0));
        QCOMPARE(QRect(topLeft, control->size()), rect);
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(control)) text = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(control)) text = g->title();
        if (auto* l = qobject_cast<QLabel*>(control)) text = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(control)) text = e->text();
        QCOMPARE(text, caption);
    }

    void radioButtons() {
        const QRect expected[] = {{25, 188, 100, 20}, {25, 214, 100, 20}};
        const char* captions[] = {"rotieren", "verschieben"};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(QRect(w->RBdrag[i]->mapTo(w->content(), QPoint(0, 0)), w->RBdrag[i]->size()),
                     expected[i]);
            QCOMPARE(w->RBdrag[i]->text(), QLatin1String(captions[i]));
        }
        QTest::mouseClick(w->RBdrag[1], Qt::LeftButton);
        QVERIFY(w->RBdrag[1]->isChecked());
        QVERIFY(!w->RBdrag[0]->isChecked());
    }

    void keyboardOrder() {
        const QList<QWidget*> expected = {w->CBpunkte,  w->CBlinien, w->CBachsen,    w->PushButton1,
                                          w->RBdrag[0], w->EFzoom,   w->PushButton2, w->PushButton3};
        for (int i = 0; i + 1 < expected.size(); ++i) {
            QWidget* next = expected[i]->nextInFocusChain();
            while (next->focusPolicy() == Qt::NoFocus || !next->isVisible() || next == w->RBdrag[1])
                next = next->nextInFocusChain();
            QCOMPARE(next, expected[i + 1]);
        }
    }

    void menuBar_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("shortcuts");
        QTest::newRow("File") << "&File" << QStringList{"FIload",       "FIsave", "FIoff",        "FIoffhtml",
                                                        "UntitledItem", "About",  "UntitledItem", "FileQuit"}
                              << QStringList{"KBX laden ... ",
                                             "Bild speichern ... ",
                                             "OFF exportieren...",
                                             "OFF+ exportieren...",
                                             "",
                                             QString::fromUtf8("Über... "),
                                             "",
                                             "Quit"}
                              << QStringList{"Ctrl+O", "Ctrl+S", "Ctrl+E", "Ctrl+H",
                                             "",       "Ctrl+I", "",       "Ctrl+Q"};
        QTest::newRow("Edit") << "&Edit"
                              << QStringList{"EditUndo",  "UntitledMenu1", "EditCut",       "EditCopy",
                                             "EditPaste", "EditClear",     "UntitledMenu0", "EditSelectAll"}
                              << QStringList{"&Undo",  "",      "Cu&t", "&Copy",
                                             "&Paste", "Clear", "",     "Select &All"}
                              << QStringList{"Ctrl+Z", "", "Ctrl+X", "Ctrl+C", "Ctrl+V", "", "", "Ctrl+A"};
    }
    void menuBar() {
        QFETCH(QString, menu);
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, shortcuts);
        const QList<QAction*> menus = MenuBar1::instance()->actions();
        QCOMPARE(menus.size(), 2);
        QAction* title = menus[menu == QLatin1String("&File") ? 0 : 1];
        QCOMPARE(title->text(), menu);
        const QList<QAction*> items = title->menu()->actions();
        QCOMPARE(items.size(), names.size());
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->objectName(), names[i]);
            QCOMPARE(items[i]->isSeparator(), texts[i].isEmpty());
            QCOMPARE(items[i]->text(), texts[i]);  // a separator draws no text
            QCOMPARE(items[i]->shortcut(), QKeySequence(shortcuts[i]));
            if (!shortcuts[i].isEmpty()) QCOMPARE(items[i]->shortcutContext(), Qt::ApplicationShortcut);
            QVERIFY(items[i]->isEnabled());
        }
    }

    // The Edit items, chosen from the menu, act on the focused zoom field and the clipboard.
    void editItems_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");      // the field's text before
        QTest::addColumn<int>("selectFrom");    // the selection before: from, length
        QTest::addColumn<int>("selectLength");  // (0: the cursor at from)
        QTest::addColumn<QString>("typed");     // typed at the cursor before the item
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<QString>("clipboardAfter");  // "clip" is the clipboard's text before
        QTest::newRow("Undo") << "EditUndo"
                              << "12" << 2 << 0 << "3"
                              << "12"
                              << ""
                              << "clip";
        QTest::newRow("Cut") << "EditCut"
                             << "123" << 1 << 1 << ""
                             << "13"
                             << ""
                             << "2";
        QTest::newRow("Copy") << "EditCopy"
                              << "123" << 0 << 2 << ""
                              << "123"
                              << "12"
                              << "12";
        QTest::newRow("Paste") << "EditPaste"
                               << "123" << 1 << 1 << ""
                               << "1clip3"
                               << ""
                               << "clip";
        QTest::newRow("Clear") << "EditClear"
                               << "123" << 0 << 1 << ""
                               << "23"
                               << ""
                               << "clip";
        QTest::newRow("Select All") << "EditSelectAll"
                                    << "123" << 1 << 0 << ""
                                    << "123"
                                    << "123"
                                    << "clip";
    }
    void editItems() {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(int, selectFrom);
        QFETCH(int, selectLength);
        QFETCH(QString, typed);
        QFETCH(QString, textAfter);
        QFETCH(QString, selectedAfter);
        QFETCH(QString, clipboardAfter);
        w->activateWindow();
        w->EFzoom->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w->EFzoom);
        QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
        w->EFzoom->setText(text);
        w->EFzoom->setSelection(selectFrom, selectLength);
        QTest::keyClicks(w->EFzoom, typed);
        // What is typed replaces the selection.
        if (!typed.isEmpty())
            QCOMPARE(w->EFzoom->text(), QString(text).replace(selectFrom, selectLength, typed));
        chooseMenuItem(item);
        QCOMPARE(w->EFzoom->text(), textAfter);
        QCOMPARE(w->EFzoom->selectedText(), selectedAfter);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
        // The field is never read: what is typed or pasted changes no zoom.
        QCOMPARE(Module1::zoomfaktor, 10);
        QCOMPARE(paints, 0);
    }

    // The next change of the zoom overwrites what was typed into the field.
    void typedZoomIsOverwritten() {
        QTest::keyClicks(w->EFzoom, QStringLiteral("99"));
        QCOMPARE(w->EFzoom->text(), QStringLiteral("1099"));  // typed after the "10" of the start
        QCOMPARE(Module1::zoomfaktor, 10);
        QTest::mouseClick(w->UPDzoom->upButton(), Qt::LeftButton);
        QCOMPARE(w->EFzoom->text(), QStringLiteral("11"));
    }

    // A click on a box shows or hides its element at once, and a second click brings it back.
    void displayBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("Punkte") << "Punkte"
                                << "Punkte Linien Achsen";
        QTest::newRow("Linien") << "Linien"
                                << "Achsen";
        QTest::newRow("Achsen") << "Achsen"
                                << "Linien";
    }
    void displayBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, shownAfter);
        loadSquare();
        QCOMPARE(elementsShown(canvasPicture(w)), QStringLiteral("Linien Achsen"));
        QCheckBox* clicked = nullptr;
        for (QCheckBox* b : {w->CBpunkte, w->CBlinien, w->CBachsen})
            if (b->text() == box) clicked = b;
        QVERIFY(clicked);
        QTest::mouseClick(clicked, Qt::LeftButton);
        QCOMPARE(elementsShown(canvasPicture(w)), shownAfter);
        View view;
        view.boxes = {shownAfter.contains(QLatin1String("Punkte")),
                      shownAfter.contains(QLatin1String("Linien")),
                      shownAfter.contains(QLatin1String("Achsen"))};
        COMPARE_PICTURES(canvasPicture(w), drawn(kSquare, view));
        QCOMPARE(paints, 1);
        QTest::mouseClick(clicked, Qt::LeftButton);
        COMPARE_PICTURES(canvasPicture(w), drawn(kSquare, View{}));
        QCOMPARE(paints, 2);
    }

    // Facts of the picture worked out by hand, apart from any whole picture: square.kbx
    // loaded, "Punkte" ticked, the start view, and the origin where a drag moved it.
    void pictureOfTheSquare_data() {
        QTest::addColumn<QPoint>("move");
        QTest::newRow("centred") << QPoint(0, 0);
        QTest::newRow("moved left and down") << QPoint(-50, 30);
    }
    void pictureOfTheSquare() {
        QFETCH(QPoint, move);
        platform::setFileDialogHandler(
            [](platform::FileDialogKind, const QString&) { return std::optional(fixture("square.kbx")); });
        QTest::mouseClick(w->PushButton2, Qt::LeftButton);
        QTest::mouseClick(w->CBpunkte, Qt::LeftButton);
        QTest::mouseClick(w->RBdrag[1], Qt::LeftButton);
        press(w->CAhaupt, 100, 100);
        drag(w->CAhaupt, 100 + move.x(), 100 + move.y());
        const QPoint origin = QPoint(200, 200) + move;
        const QImage picture = canvasPicture(w);

        // Points, the square's lines and the axes on black, and no highlight green.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
        QCOMPARE(colours, (QSet<QRgb>{kBackground, kPointColour, kSquareColour, kAxisColour}));
        // The red origin dot, 5 pixels across.
        for (const QPoint d : {QPoint(0, 0), QPoint(-2, 0), QPoint(2, 0), QPoint(0, -2), QPoint(0, 2)})
            QCOMPARE(picture.pixel(origin + d), kAxisColour);
        // Corner 1 (5, 5, 0) lies 50 (cos 0.785 + sin 0.785) = 70.71 pixels right of the origin
        // and 50 sin 0.3925 (cos 0.785 - sin 0.785) = 0.011 above it; corner 3 (-5, -5, 0) as
        // far to the left and below. The square's lines meet on the corner; the marker's white
        // reaches two pixels further out, and then there is black.
        for (const int side : {1, -1}) {
            QCOMPARE(picture.pixel(origin + QPoint(side * 71, 0)), kSquareColour);
            QCOMPARE(picture.pixel(origin + QPoint(side * 73, 0)), kPointColour);
            QCOMPARE(picture.pixel(origin + QPoint(side * 74, 0)), kBackground);
        }
    }

    // The view controls, used as the user does, change the picture and the zoom field
    // as they should: from a start view, one action, then the view it must show.
    void viewControls_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<qint64>>("start");  // zoom, origin x, origin y; angles as at start
        QTest::addColumn<double>("angle1");
        QTest::addColumn<double>("angle3");
        QTest::addColumn<QList<qint64>>("view");  // zoom, origin x, origin y
        QTest::addColumn<QString>("field");
        QTest::newRow("reset") << "reset" << QList<qint64>{25, 5, 7} << 0.3925 << -0.785
                               << QList<qint64>{25, 200, 200} << "25";
        QTest::newRow("zoom up") << "up" << QList<qint64>{10, 150, 250} << 0.3925 << -0.785
                                 << QList<qint64>{11, 150, 250} << "11";
        QTest::newRow("zoom down") << "down" << QList<qint64>{10, 150, 250} << 0.3925 << -0.785
                                   << QList<qint64>{9, 150, 250} << "9";
        // Right by 200 pixels, then down by 50: 3.14 / 200 radians a pixel.
        QTest::newRow("rotieren") << "rotieren" << QList<qint64>{10, 200, 200} << 0.3925 + 0.785
                                  << -0.785 + 3.14 << QList<qint64>{10, 200, 200} << "10";
        QTest::newRow("verschieben") << "verschieben" << QList<qint64>{10, 200, 200} << 0.3925 << -0.785
                                     << QList<qint64>{10, 400, 250} << "10";
    }
    void viewControls() {
        QFETCH(QString, control);
        QFETCH(QList<qint64>, start);
        QFETCH(double, angle1);
        QFETCH(double, angle3);
        QFETCH(QList<qint64>, view);
        QFETCH(QString, field);
        loadSquare();
        Module1::rotwinkel[1] = control == QLatin1String("reset") ? 1.0 : 0.3925;
        Module1::rotwinkel[3] = control == QLatin1String("reset") ? 2.0 : -0.785;
        Module1::zoomfaktor = start[0];
        Module1::origx = start[1];
        Module1::origy = start[2];
        w->EFzoom->setText(platform::Str(start[0]));
        // The other drag mode first, so that the click on the radio button is what counts.
        w->RBdrag[control == QLatin1String("rotieren") ? 1 : 0]->setChecked(true);
        Module1::rotation2();
        Module1::zeichnen();
        const QImage before = canvasPicture(w);
        if (control == QLatin1String("reset")) {
            QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        } else if (control == QLatin1String("up")) {
            QTest::mouseClick(w->UPDzoom->upButton(), Qt::LeftButton);
        } else if (control == QLatin1String("down")) {
            QTest::mouseClick(w->UPDzoom->downButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(w->RBdrag[control == QLatin1String("rotieren") ? 0 : 1], Qt::LeftButton);
            press(w->CAhaupt, 100, 100);
            drag(w->CAhaupt, 300, 100);
            drag(w->CAhaupt, 300, 150);
        }
        QVERIFY(canvasPicture(w) != before);
        View expected;
        expected.angle1 = angle1;
        expected.angle3 = angle3;
        expected.zoom = view[0];
        expected.origx = view[1];
        expected.origy = view[2];
        COMPARE_PICTURES(canvasPicture(w), drawn(kSquare, expected));
        QCOMPARE(w->EFzoom->text(), field);
    }

    // Holding an arrow down steps the zoom again and again, each step shown.
    void holdingAZoomArrowRepeats_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<qint64>("start");
        QTest::newRow("up") << true << qint64(10);
        QTest::newRow("down") << false << qint64(20);
    }
    void holdingAZoomArrowRepeats() {
        QFETCH(bool, up);
        QFETCH(qint64, start);
        loadSquare();
        Module1::zoomfaktor = start;
        QToolButton* arrow = up ? w->UPDzoom->upButton() : w->UPDzoom->downButton();
        // Each click of the held arrow is one step.
        QSignalSpy steps(arrow, &QToolButton::clicked);
        QVERIFY(steps.isValid());
        const auto zoomAfter = [&] { return start + (up ? 1 : -1) * steps.count(); };
        QTest::mousePress(arrow, Qt::LeftButton);  // released in cleanup() should a check fail
        QTRY_VERIFY(steps.count() >= 4);
        // Each step wrote the field and redrew.
        QCOMPARE(Module1::zoomfaktor, zoomAfter());
        QCOMPARE(w->EFzoom->text(), platform::Str(zoomAfter()));
        QCOMPARE(paints, steps.count());
        QTest::mouseRelease(arrow, Qt::LeftButton);
        const qint64 zoom = zoomAfter();
        QCOMPARE(Module1::zoomfaktor, zoom);
        QCOMPARE(w->EFzoom->text(), platform::Str(zoom));
        View view;
        view.zoom = zoom;
        COMPARE_PICTURES(canvasPicture(w), drawn(kSquare, view));
        // Let go, it stops.
        QTest::qWait(400);
        QCOMPARE(Module1::zoomfaktor, zoom);
    }

    // Each File item, chosen from the menu, runs its own command.
    void fileItems_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("effect");
        QTest::newRow("KBX laden") << "FIload"
                                   << "loads square.kbx";
        QTest::newRow("Bild speichern") << "FIsave"
                                        << "writes a PNG picture";
        QTest::newRow("OFF exportieren") << "FIoff"
                                         << "writes an OFF file alone";
        QTest::newRow("OFF+ exportieren") << "FIoffhtml"
                                          << "shows OFF+ Export";
        QTest::newRow("Über") << "About"
                              << "shows Info";
        QTest::newRow("Quit") << "FileQuit"
                              << "quits with 0";
    }
    void fileItems() {
        QFETCH(QString, item);
        QFETCH(QString, effect);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString saved = dir.filePath(QStringLiteral("gespeichert"));
        QStringList asked;
        platform::setFileDialogHandler([&](platform::FileDialogKind kind, const QString& proposed) {
            asked << (kind == platform::FileDialogKind::Open ? QStringLiteral("open")
                                                             : QStringLiteral("save ") + proposed);
            return std::optional<QString>(kind == platform::FileDialogKind::Open ? fixture("square.kbx")
                                                                                 : saved);
        });
        QStringList errors;
        platform::setErrorHandler([&](const QString& text) { errors << text; });
        w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), w);

        if (effect == QLatin1String("quits with 0")) {
            QCOMPARE(execWith([&] { chooseMenuItem(item); }), 0);
            QVERIFY(asked.isEmpty());
            return;
        }
        chooseMenuItem(item);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        if (effect == QLatin1String("loads square.kbx")) {
            QCOMPARE(asked, QStringList{"open"});
            QCOMPARE(Module1::datname, QStringLiteral("square.kbx"));
            QCOMPARE(elementsShown(canvasPicture(w)), QStringLiteral("Linien Achsen"));
            QVERIFY(files.isEmpty());
        } else if (effect == QLatin1String("writes a PNG picture")) {
            QCOMPARE(asked, QStringList{"save bild"});
            QCOMPARE(files, QStringList{"gespeichert"});
            QVERIFY(readFile(saved).startsWith(kPngSignature));
            QCOMPARE(QImage(saved).size(), QSize(400, 400));
        } else if (effect == QLatin1String("writes an OFF file alone")) {
            QCOMPARE(asked, QStringList{"save 3D.off"});
            QCOMPARE(files, QStringList{"gespeichert"});
            QCOMPARE(readFile(saved), QByteArray("OFF\r\n0 0 99\r\n"));
        } else {
            QVERIFY(asked.isEmpty());
            QVERIFY(files.isEmpty());
            const bool about = effect == QLatin1String("shows Info");
            QWidget* shown = about ? static_cast<QWidget*>(WIInfo::existing()) : WINexport::existing();
            QVERIFY(shown);
            QVERIFY(QTest::qWaitForWindowExposed(shown));
            QCOMPARE(shown->windowTitle(), about ? QStringLiteral("Info") : QStringLiteral("OFF+ Export"));
        }
        // No other window opened by the way.
        if (effect != QLatin1String("shows Info")) QCOMPARE(WIInfo::existing(), nullptr);
        if (effect != QLatin1String("shows OFF+ Export")) QCOMPARE(WINexport::existing(), nullptr);
    }

    void zoomArrows() {
        QTest::mouseClick(w->UPDzoom->upButton(), Qt::LeftButton);
        QCOMPARE(Module1::zoomfaktor, 11);
        QCOMPARE(w->EFzoom->text(), QStringLiteral("11"));
        QCOMPARE(Module1::basis[1][1], std::cos(-0.785) * 11.0);
        QCOMPARE(paints, 1);
        QTest::mouseClick(w->UPDzoom->downButton(), Qt::LeftButton);
        QTest::mouseClick(w->UPDzoom->downButton(), Qt::LeftButton);
        QCOMPARE(Module1::zoomfaktor, 9);
        QCOMPARE(w->EFzoom->text(), QStringLiteral("9"));
        QCOMPARE(paints, 3);
    }

    void zoomDownAtOneDoesNothing() {
        Module1::zoomfaktor = 1;
        w->EFzoom->setText(QStringLiteral("typed"));
        QTest::mouseClick(w->UPDzoom->downButton(), Qt::LeftButton);
        QCOMPARE(Module1::zoomfaktor, 1);
        QCOMPARE(w->EFzoom->text(), QStringLiteral("typed"));
        QCOMPARE(paints, 0);
    }

    void wheel_data() {
        QTest::addColumn<qint64>("zoom");
        QTest::addColumn<QList<int>>("angles");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("toward the user zooms out to the floor") << qint64(3) << QList<int>{-600} << qint64(1);
        QTest::newRow("away from the user zooms in") << qint64(10) << QList<int>{240} << qint64(12);
        QTest::newRow("parts of a notch add up") << qint64(10) << QList<int>{60, 30, 30} << qint64(11);
        QTest::newRow("horizontal only") << qint64(10) << QList<int>{0} << qint64(10);
    }
    void wheel() {
        QFETCH(qint64, zoom);
        QFETCH(QList<int>, angles);
        QFETCH(qint64, expected);
        Module1::zoomfaktor = zoom;
        for (const int angle : angles) {
            w->EFzoom->setText(QStringLiteral("typed"));
            ::wheel(w->CAhaupt, angle);
            // Every wheel event rewrites the field and redraws.
            QCOMPARE(w->EFzoom->text(), QString::number(Module1::zoomfaktor));
        }
        QCOMPARE(Module1::zoomfaktor, expected);
        QCOMPARE(paints, angles.size());
    }

    void reset() {
        Module1::rotwinkel[1] = 2.0;
        Module1::rotwinkel[3] = 3.0;
        Module1::origx = 5;
        Module1::origy = 7;
        Module1::zoomfaktor = 25;
        w->EFzoom->setText(QStringLiteral("25"));
        QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        QCOMPARE(Module1::rotwinkel[1], 0.3925);
        QCOMPARE(Module1::rotwinkel[3], -0.785);
        QCOMPARE(Module1::origx, 200);
        QCOMPARE(Module1::origy, 200);
        QCOMPARE(Module1::zoomfaktor, 25);
        QCOMPARE(w->EFzoom->text(), QStringLiteral("25"));
        QCOMPARE(Module1::basis[3][2], -std::cos(0.3925) * 25.0);
        setContentSize(1600, 900);
        QTest::mouseClick(w->PushButton1, Qt::LeftButton);
        QCOMPARE(Module1::origx, 712);
        QCOMPARE(Module1::origy, 432);
    }

    void dragRotates() {
        press(w->CAhaupt, 100, 100);
        QCOMPARE(Module1::mausx, 100);
        QCOMPARE(Module1::mausy, 100);
        drag(w->CAhaupt, 100, 100);  // no movement: nothing changes, still redrawn
        COMPARE_EXACTLY(Module1::rotwinkel[3], -0.785);
        QCOMPARE(paints, 1);
        drag(w->CAhaupt, 300, 100);
        // d * (3.14 / 200) would give 3.1400000000000006 here.
        COMPARE_EXACTLY(Module1::rotwinkel[3], -0.785 + 3.14);
        COMPARE_EXACTLY(Module1::rotwinkel[1], 0.3925);
        QCOMPARE(Module1::mausx, 300);
        QCOMPARE(Module1::mausy, 100);
        Module1::rotwinkel[1] = 0.0;
        drag(w->CAhaupt, 300, 1100);
        // 15.7 exactly as the order of operations gives it: d * (3.14 / 200) would be
        // 15.700000000000003, d / 200 * 3.14 alone 15.700000000000001.
        COMPARE_EXACTLY(Module1::rotwinkel[1], 15.7);
        COMPARE_EXACTLY(Module1::basis[3][2], -std::cos(15.7) * 10.0);
        // A diagonal move turns both angles.
        drag(w->CAhaupt, 301, 1099);
        COMPARE_EXACTLY(Module1::rotwinkel[3], -0.785 + 3.14 + 0.0157);
        COMPARE_EXACTLY(Module1::rotwinkel[1], 15.7 - 0.0157);
    }

    void dragMoves() {
        QTest::mouseClick(w->RBdrag[1], Qt::LeftButton);
        press(w->CAhaupt, 100, 100);
        drag(w->CAhaupt, 110, 95);
        QCOMPARE(Module1::origx, 210);
        QCOMPARE(Module1::origy, 195);
        QCOMPARE(Module1::rotwinkel[3], -0.785);
        // The pointer may leave the canvas during a drag.
        drag(w->CAhaupt, -40, 500);
        QCOMPARE(Module1::origx, 60);
        QCOMPARE(Module1::origy, 600);
        // The mode is read afresh at every event.
        QTest::mouseClick(w->RBdrag[0], Qt::LeftButton);
        press(w->CAhaupt, 0, 0);
        drag(w->CAhaupt, 200, 0);
        QCOMPARE(Module1::origx, 60);
        QCOMPARE(Module1::rotwinkel[3], -0.785 + 3.14);
    }

    void moveWithoutButtonDoesNotDrag() {
        press(w->CAhaupt, 100, 100);
        mouse(w->CAhaupt, QEvent::MouseMove, 200, 100, Qt::NoButton);
        QCOMPARE(Module1::rotwinkel[3], -0.785);
        QCOMPARE(paints, 0);
    }

    void resizeKeepsTheOriginsFraction() {
        setContentSize(776, 535);
        QCOMPARE(Module1::breite, 600);
        QCOMPARE(Module1::hoehe, 500);
        QCOMPARE(w->CAhaupt->geometry(), QRect(156, 15, 600, 500));
        QCOMPARE(Module1::origx, 300);
        QCOMPARE(Module1::origy, 250);
        QVERIFY(paints > 0);
        setContentSize(1600, 900);
        QCOMPARE(Module1::breite, 1424);
        QCOMPARE(Module1::hoehe, 865);
    }

    // Width and height each keep their own fraction: from a canvas that is not square.
    void resizeOfAnOblongCanvas() {
        setContentSize(776, 535);  // canvas 600 x 500
        Module1::origx = 150;      // a quarter of the width
        Module1::origy = 375;      // three quarters of the height
        setContentSize(976, 435);  // canvas 800 x 400
        QCOMPARE(Module1::breite, 800);
        QCOMPARE(Module1::hoehe, 400);
        QCOMPARE(Module1::origx, 200);
        QCOMPARE(Module1::origy, 300);
    }

    void resizeOfHeightAloneTruncatesOrigx() {
        Module1::origx = 29;
        setContentSize(576, 535);
        QCOMPARE(Module1::breite, 400);
        QCOMPARE(Module1::origx, 28);
    }

    void loadThroughMenuAndButton_data() {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("menu") << true;
        QTest::newRow("button") << false;
    }
    void loadThroughMenuAndButton() {
        QFETCH(bool, viaMenu);
        QString answer = fixture("triangle.kbx");
        platform::setFileDialogHandler(
            [&answer](platform::FileDialogKind kind, const QString&) -> std::optional<QString> {
                if (kind != platform::FileDialogKind::Open || answer.isEmpty()) return std::nullopt;
                return answer;
            });
        const auto load = [&] {
            if (viaMenu)
                chooseMenuItem(QStringLiteral("FIload"));
            else
                QTest::mouseClick(w->PushButton2, Qt::LeftButton);
        };
        Module1::origx = 150;
        load();
        QCOMPARE(Module1::anzpkt, 3);
        QCOMPARE(Module1::datname, QStringLiteral("triangle.kbx"));
        QCOMPARE(Module1::origx, 150);
        QVERIFY(paints >= 1);
        // The canvas shows the new model in the view as it was.
        View view;
        view.origx = 150;
        COMPARE_PICTURES(canvasPicture(w), drawn(kTriangle, view));
        answer.clear();  // cancel
        paints = 0;
        load();
        QCOMPARE(Module1::anzpkt, 3);
        QCOMPARE(Module1::datname, QStringLiteral("triangle.kbx"));
        QCOMPARE(paints, 1);
    }

    // The File menu's commands come before the focused field's own keys.
    void fileShortcutsFromTheZoomField_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("KBX laden") << "FIload" << QKeySequence(QStringLiteral("Ctrl+O"));
        QTest::newRow("Bild speichern") << "FIsave" << QKeySequence(QStringLiteral("Ctrl+S"));
        QTest::newRow("OFF exportieren") << "FIoff" << QKeySequence(QStringLiteral("Ctrl+E"));
        QTest::newRow("OFF+ exportieren") << "FIoffhtml" << QKeySequence(QStringLiteral("Ctrl+H"));
        QTest::newRow("Über") << "About" << QKeySequence(QStringLiteral("Ctrl+I"));
        QTest::newRow("Quit") << "FileQuit" << QKeySequence(QStringLiteral("Ctrl+Q"));
    }
    void fileShortcutsFromTheZoomField() {
        QFETCH(QString, item);
        QFETCH(QKeySequence, keys);
        platform::setFileDialogHandler([](platform::FileDialogKind, const QString&) { return std::nullopt; });
        w->activateWindow();
        w->EFzoom->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w->EFzoom);
        ClaimsControlKeys claims;
        w->EFzoom->installEventFilter(&claims);
        QSignalSpy chosen(MenuBar1::instance()->itemsNamed(item).value(0), &QAction::triggered);
        QVERIFY(chosen.isValid());
        // Inside the event loop, which Quit ends.
        execWith([&] {
            QTest::keySequence(w->EFzoom, keys);
            QCoreApplication::exit(0);
        });
        QCOMPARE(chosen.count(), 1);
    }

    void quitEndsWithZero() {
        w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), w);
        QCOMPARE(execWith([this] { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); }), 0);
        QCOMPARE(WINhaupt::existing(), w);
        QCOMPARE(execWith([] { MenuBar1::instance()->itemsNamed(QStringLiteral("FileQuit"))[0]->trigger(); }),
                 0);
    }

    // Show on a window that is open but minimised restores it and brings it to the front.
    void showRestoresAMinimisedWindow_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("Debug") << "Debug";
        QTest::newRow("OFF+ exportieren...") << "FIoffhtml";
        QTest::newRow("Über...") << "About";
    }
    void showRestoresAMinimisedWindow() {
        QFETCH(QString, window);
        const auto open = [&]() -> QWidget* {
            if (window == QLatin1String("Debug")) {
                QTest::mouseClick(w->PushButton3, Qt::LeftButton);
                return WINdebug::existing();
            }
            MenuBar1::instance()->itemsNamed(window)[0]->trigger();
            if (window == QLatin1String("About")) return WIInfo::existing();
            return WINexport::existing();
        };
        QWidget* first = open();
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        first->showMinimized();
        QTRY_VERIFY(first->isMinimized());
        w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), w);
        QCOMPARE(open(), first);
        QVERIFY(!first->isMinimized());
        QVERIFY(first->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), first);
    }

    // Must stay last: it closes the main window.
    void closingTheMainWindowQuitsWithZero() {
        QTest::mouseClick(w->PushButton3, Qt::LeftButton);
        QVERIFY(WINdebug::existing());
        QCOMPARE(execWith([this] { w->close(); }), 0);
        QCOMPARE(WINhaupt::existing(), nullptr);
        // Windows closed while quitting redraw without building a new main window.
        WINdebug::existing()->close();
        QCOMPARE(WINdebug::existing(), nullptr);
        QCOMPARE(WINhaupt::existing(), nullptr);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
