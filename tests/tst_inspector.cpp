#include <QHeaderView>
#include <QtTest>
#include <cmath>

#include "app/app.h"
#include "app/menubar1.h"
#include "app/winhaupt.h"
#include "inspector/windebug.h"
#include "model/module1.h"
#include "platform/filedialogs.h"
#include "tests/expectedpictures.h"

Q_DECLARE_METATYPE(View)

namespace {

QStringList rowTexts(QTreeWidget* list, int row) {
    QStringList cells;
    QTreeWidgetItem* item = list->topLevelItem(row);
    for (int c = 0; c < list->columnCount(); ++c) cells << item->text(c);
    return cells;
}

QStringList headings(QTreeWidget* list) {
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c) texts << list->headerItem()->text(c);
    return texts;
}

void clickRow(QTreeWidget* list, int row, int column = 0) {
    const QRect cell = list->visualRect(list->model()->index(row, column));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

// Loads a model written into dir.
bool loadText(const QTemporaryDir& dir, const QByteArray& text) {
    QFile file(dir.filePath(QStringLiteral("model.kbx")));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush() &&
           Module1::laden(file.fileName());
}

bool anyDebugWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<WINdebug*>(top) && top->isVisible()) return true;
    return false;
}

constexpr QRgb kHighlight = qRgb(0, 255, 0);

View viewOf(double angle1, double angle3, qint64 zoom, qint64 origx, qint64 origy) {
    View view;
    view.angle1 = angle1;
    view.angle3 = angle3;
    view.zoom = zoom;
    view.origx = origx;
    view.origy = origy;
    return view;
}

// Where point n of the model lies on the canvas in the view; point 0 is the model origin.
QPointF onCanvas(const Model& model, qint64 n, const View& view) {
    const kbx::Basis b = viewBasis(view.angle1, view.angle3, view.zoom);
    double u = 0, v = 0;
    if (n > 0) {
        const auto& [x, y, z] = model.points[static_cast<size_t>(n - 1)];
        u = x * b[1][1] + y * b[2][1] + z * b[3][1];
        v = x * b[1][2] + y * b[2][2] + z * b[3][2];
    }
    return {static_cast<double>(view.origx) + u, static_cast<double>(view.origy) + v};
}

// The pixel a canvas position falls on.
QPoint pixelAt(QPointF p) {
    return {static_cast<int>(std::floor(p.x() + 0.5)), static_cast<int>(std::floor(p.y() + 0.5))};
}

// The centre of point n's dot.
QPoint pointAt(const Model& model, qint64 n, const View& view) {
    return pixelAt(onCanvas(model, n, view));
}

// The middle of line record k, which runs from the point of record k - 1 (the model origin
// for record 1) to its own point: a pixel that a three pixels wide line always covers.
QPoint middleOfRecord(const Model& model, qint64 k, const View& view) {
    const auto pointOf = [&](qint64 record) {
        return record > 0 ? model.lines[static_cast<size_t>(record - 1)][0] : 0;
    };
    return pixelAt((onCanvas(model, pointOf(k - 1), view) + onCanvas(model, pointOf(k), view)) / 2);
}

// The pixels within r of a centre: the square a dot of 2 r + 1 pixels fills.
QRect around(QPoint centre, int r) {
    return {centre - QPoint(r, r), QSize(2 * r + 1, 2 * r + 1)};
}

qsizetype greenIn(const QImage& picture, const QRect& area) {
    qsizetype count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += picture.pixel(x, y) == kHighlight;
    return count;
}

}  // namespace

class InspectorTest : public QObject {
    Q_OBJECT
private:
    WINhaupt* main = nullptr;
    int paints = 0;
    std::optional<QPoint> held;  // where a drag holds the mouse button down on the canvas

    WINdebug* openInspector() {
        QTest::mouseClick(main->PushButton3, Qt::LeftButton);
        WINdebug* d = WINdebug::existing();
        if (d) (void)QTest::qWaitForWindowExposed(d);
        return d;
    }

    // square.kbx as the user loads it: "KBX laden", and the file chosen in the dialog.
    void loadSquare() {
        platform::setFileDialogHandler(
            [](platform::FileDialogKind, const QString&) { return std::optional(fixture("square.kbx")); });
        QTest::mouseClick(main->PushButton2, Qt::LeftButton);
    }

    // One thing the user does to the view: "rotieren dx dy" or "verschieben dx dy" picks
    // that mode and drags over the canvas, keeping the button down until letGo();
    // "zoom +n" or "zoom -n" clicks an arrow n times; "reset" clicks the reset button.
    void act(const QString& step) {
        letGo();
        const QStringList words = step.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("reset")) {
            QTest::mouseClick(main->PushButton1, Qt::LeftButton);
        } else if (words[0] == QLatin1String("zoom")) {
            const int n = words[1].toInt();
            QToolButton* arrow = n > 0 ? main->UPDzoom->upButton() : main->UPDzoom->downButton();
            for (int i = 0; i < std::abs(n); ++i) QTest::mouseClick(arrow, Qt::LeftButton);
        } else {
            QTest::mouseClick(main->RBdrag[words[0] == QLatin1String("rotieren") ? 0 : 1], Qt::LeftButton);
            const QPoint from(100, 100);
            held = from + QPoint(words[1].toInt(), words[2].toInt());
            QTest::mousePress(main->CAhaupt, Qt::LeftButton, {}, from);
            QTest::mouseMove(main->CAhaupt, *held);
        }
    }

    // Lets go of the button a drag holds down.
    void letGo() {
        if (!held) return;
        QTest::mouseRelease(main->CAhaupt, Qt::LeftButton, {}, *held);
        held.reset();
    }

private slots:
    void initTestCase() {
        main = WINhaupt::instance();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // The start-up timer's redraw would count as a repaint of whichever test runs then.
        QTRY_VERIFY(!main->Timer1->isActive());
        const auto repaint = Module1::ui().repaint;
        Module1::ui().repaint = [this, repaint] {
            ++paints;
            repaint();
        };
    }

    void init() {
        QVERIFY(Module1::laden(fixture("triangle.kbx")));
        paints = 0;
    }

    // Whatever a failed check left: the button let go, the inspector closed, the
    // boxes, the drag mode and the view as they start.
    void cleanup() {
        letGo();
        if (WINdebug* d = WINdebug::existing()) d->close();
        platform::setFileDialogHandler({});
        main->RBdrag[0]->setChecked(true);
        main->CBpunkte->setChecked(false);
        main->CBlinien->setChecked(true);
        main->CBachsen->setChecked(true);
        Module1::resetForTests();
        Module1::init();
        QTRY_VERIFY(!anyDebugWindow());
    }

    void windowAndControls() {
        WINdebug* d = openInspector();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("Debug"));
        QCOMPARE(d->size(), QSize(399, 435));
        QCOMPARE(d->minimumSize(), d->maximumSize());
        QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(d->LBpunkte->geometry(), QRect(20, 38, 197, 377));
        QCOMPARE(d->LBlinien->geometry(), QRect(229, 38, 150, 377));
        QCOMPARE(d->StaticText1->geometry(), QRect(254, 6, 100, 20));
        QCOMPARE(d->StaticText1->text(), QStringLiteral("Linien"));
        QCOMPARE(d->StaticText2->geometry(), QRect(53, 6, 100, 20));
        QCOMPARE(d->StaticText2->text(), QStringLiteral("Punkte"));
        QCOMPARE(d->geometry().left(), 600);
        QCOMPARE(d->geometry().top(), main->geometry().top());
        QCOMPARE(d->LBpunkte->selectionMode(), QAbstractItemView::SingleSelection);
    }

    void listsShowTheModel() {
        WINdebug* d = openInspector();
        QCOMPARE(headings(d->LBpunkte), (QStringList{"Nr.", "x", "y", "z"}));
        QCOMPARE(headings(d->LBlinien), (QStringList{"Nr.", "Pkt.", "Farbe"}));
        QCOMPARE(d->LBpunkte->topLevelItemCount(), 3);
        QCOMPARE(rowTexts(d->LBpunkte, 0), (QStringList{"1", "0", "0", "0"}));
        QCOMPARE(rowTexts(d->LBpunkte, 1), (QStringList{"2", "1", "0", "0"}));
        QCOMPARE(d->LBlinien->topLevelItemCount(), 4);
        QCOMPARE(rowTexts(d->LBlinien, 0), (QStringList{"1", "1", "0"}));
        QCOMPARE(rowTexts(d->LBlinien, 3), (QStringList{"4", "1", "12"}));
    }

    void emptyModelShowsHeadingsOnly() {
        Module1::resetForTests();
        Module1::init();
        paints = 0;
        WINdebug* d = openInspector();
        QCOMPARE(d->LBpunkte->topLevelItemCount(), 0);
        QCOMPARE(d->LBlinien->topLevelItemCount(), 0);
        QCOMPARE(headings(d->LBlinien), (QStringList{"Nr.", "Pkt.", "Farbe"}));
    }

    // A click in a list where there is no row: no highlight, no redraw.
    void clickWhereThereIsNoRowSetsNothing_data() {
        QTest::addColumn<bool>("emptyModel");
        QTest::addColumn<bool>("pointList");
        QTest::newRow("empty model, Punkte") << true << true;
        QTest::newRow("below the rows, Punkte") << false << true;
        QTest::newRow("below the rows, Linien") << false << false;
    }
    void clickWhereThereIsNoRowSetsNothing() {
        QFETCH(bool, emptyModel);
        QFETCH(bool, pointList);
        if (emptyModel) {
            Module1::resetForTests();
            Module1::init();
            paints = 0;
        }
        WINdebug* d = openInspector();
        QTreeWidget* list = pointList ? d->LBpunkte : d->LBlinien;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(30, list->viewport()->height() - 5));
        QCOMPARE(Module1::debugpkt, 0);
        QCOMPARE(Module1::debuglinie, 0);
        QCOMPARE(paints, 0);
    }

    void fullModelFillsBothLists() {
        QTemporaryDir dir;
        QByteArray text = "3000\n";
        for (int i = 1; i <= 3000; ++i) text += QByteArray::number(i) + " 0.5 -1e-7\n";
        text += "3000\n";
        for (int k = 1; k <= 3000; ++k)
            text += QByteArray::number(k) + " " + QByteArray::number(k % 16) + "\n";
        QVERIFY(loadText(dir, text));
        WINdebug* d = openInspector();
        QCOMPARE(d->LBpunkte->topLevelItemCount(), 3000);
        QCOMPARE(d->LBlinien->topLevelItemCount(), 3000);
        QCOMPARE(rowTexts(d->LBpunkte, 2999), (QStringList{"3000", "3000", "0.5", "-1e-07"}));
        QCOMPARE(rowTexts(d->LBlinien, 2999), (QStringList{"3000", "3000", "8"}));
    }

    // Coordinates in the program's own number form: all digits that read back to the
    // value, plain decimals from 1e-5 up to below 1e15 (a generic form would give
    // "8.09017", "1e-05" and "1.23457e+06").
    void cellsShowNumbersAsStrDoes() {
        QTemporaryDir dir;
        QVERIFY(loadText(dir, "2\n8.090169943749475 100000 1e21\n-0.5 0.00001 1234567\n1\n2 -3\n"));
        WINdebug* d = openInspector();
        QCOMPARE(rowTexts(d->LBpunkte, 0), (QStringList{"1", "8.090169943749475", "100000", "1e+21"}));
        QCOMPARE(rowTexts(d->LBpunkte, 1), (QStringList{"2", "-0.5", "0.00001", "1234567"}));
        QCOMPARE(rowTexts(d->LBlinien, 0), (QStringList{"1", "2", "-3"}));
    }

    void clicksSetHighlights() {
        WINdebug* d = openInspector();
        clickRow(d->LBpunkte, 1, 2);  // the "y" cell of point 2
        QCOMPARE(Module1::debugpkt, 2);
        QCOMPARE(paints, 1);
        clickRow(d->LBlinien, 3);
        QCOMPARE(Module1::debuglinie, 4);
        QCOMPARE(Module1::debugpkt, 2);
        QCOMPARE(paints, 2);
        QCOMPARE(d->LBlinien->currentItem(), d->LBlinien->topLevelItem(3));
        clickRow(d->LBlinien, 3);  // again: same number, redrawn again
        QCOMPARE(Module1::debuglinie, 4);
        QCOMPARE(paints, 3);
        clickRow(d->LBpunkte, 0);
        QCOMPARE(Module1::debugpkt, 1);
        QCOMPARE(Module1::debuglinie, 4);
    }

    // A second click in a list moves that list's highlight: the new item is green, where
    // the first was the model's own picture is back, and the other list's highlight stays.
    void secondClickMovesTheHighlight_data() {
        QTest::addColumn<bool>("pointList");  // the list clicked twice
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("secondRow");
        QTest::addColumn<int>("otherRow");  // clicked before, in the other list
        // Points 1 and 2 lie off record 4, which runs from point 3 to point 4.
        QTest::newRow("Punkte") << true << 0 << 1 << 3;
        // Records 3 (point 2 to 3) and 4 (point 3 to 4) pass far from point 1.
        QTest::newRow("Linien") << false << 2 << 3 << 0;
    }
    void secondClickMovesTheHighlight() {
        QFETCH(bool, pointList);
        QFETCH(int, firstRow);
        QFETCH(int, secondRow);
        QFETCH(int, otherRow);
        const View view;  // the start view: nothing here changes it
        const QImage own = drawn(kSquare, view);
        loadSquare();
        COMPARE_PICTURES(canvasPicture(main), own);
        WINdebug* d = openInspector();
        QTreeWidget* twice = pointList ? d->LBpunkte : d->LBlinien;
        QTreeWidget* other = pointList ? d->LBlinien : d->LBpunkte;
        // Row r shows item r + 1.
        const auto highlights = [&](int row) {
            return pointList ? Highlights{row + 1, otherRow + 1} : Highlights{otherRow + 1, row + 1};
        };
        const auto where = [&](int row, bool point) {
            return point ? pointAt(kSquare, row + 1, view) : middleOfRecord(kSquare, row + 1, view);
        };
        // A green dot is 7 pixels across, of which the pen path drawn over it may cover a
        // few; a green line is 3 pixels wide, drawn over all but the axes.
        const auto isGreen = [](const QImage& picture, QPoint at, bool point) {
            return point ? greenIn(picture, around(at, 3)) > 20 : picture.pixel(at) == kHighlight;
        };
        clickRow(other, otherRow);
        clickRow(twice, firstRow);
        COMPARE_PICTURES(canvasPicture(main), drawn(kSquare, view, highlights(firstRow)));
        QVERIFY(isGreen(canvasPicture(main), where(firstRow, pointList), pointList));

        clickRow(twice, secondRow);
        const QImage shown = canvasPicture(main);
        COMPARE_PICTURES(shown, drawn(kSquare, view, highlights(secondRow)));
        QVERIFY(isGreen(shown, where(secondRow, pointList), pointList));
        QVERIFY(isGreen(shown, where(otherRow, !pointList), !pointList));
        const QRect first = around(where(firstRow, pointList), pointList ? 3 : 1);
        QCOMPARE(greenIn(own, first), 0);
        COMPARE_PICTURES(shown.copy(first), own.copy(first));
    }

    // A point and a record clicked, then the view changed with the main window's controls:
    // the green dot and line are where their point and record are now, and nowhere else,
    // not where they were at the click. Closing the inspector leaves the model's own picture.
    void highlightsFollowTheView_data() {
        QTest::addColumn<QStringList>("before");  // done to the view before the clicks
        QTest::addColumn<View>("atClick");
        QTest::addColumn<QStringList>("after");  // done after the clicks
        QTest::addColumn<View>("now");
        // A drag turns 3.14 / 200 radians a pixel: 50 pixels are 0.785.
        const double turned1 = 0.3925 + 0.785;
        const double turned3 = -0.785 + 0.785;
        const View start;
        QTest::newRow("turned") << QStringList{} << start << QStringList{"rotieren 50 50"}
                                << viewOf(turned1, turned3, 10, 200, 200);
        QTest::newRow("moved") << QStringList{} << start << QStringList{"verschieben 30 -20"}
                               << viewOf(0.3925, -0.785, 10, 230, 180);
        QTest::newRow("zoomed in") << QStringList{} << start << QStringList{"zoom +5"}
                                   << viewOf(0.3925, -0.785, 15, 200, 200);
        QTest::newRow("zoomed out") << QStringList{} << start << QStringList{"zoom -4"}
                                    << viewOf(0.3925, -0.785, 6, 200, 200);
        QTest::newRow("turned, moved and zoomed")
            << QStringList{} << start << QStringList{"rotieren 50 50", "verschieben 30 -20", "zoom +5"}
            << viewOf(turned1, turned3, 15, 230, 180);
        // The reset button keeps the zoom.
        QTest::newRow("reset") << QStringList{"verschieben -30 20", "rotieren 50 50", "zoom +2"}
                               << viewOf(turned1, turned3, 12, 170, 220) << QStringList{"reset"}
                               << viewOf(0.3925, -0.785, 12, 200, 200);
    }
    void highlightsFollowTheView() {
        QFETCH(QStringList, before);
        QFETCH(View, atClick);
        QFETCH(QStringList, after);
        QFETCH(View, now);
        loadSquare();
        for (const QString& step : before) act(step);
        letGo();
        COMPARE_PICTURES(canvasPicture(main), drawn(kSquare, atClick));
        WINdebug* d = openInspector();
        clickRow(d->LBpunkte, 0);  // point 1
        clickRow(d->LBlinien, 2);  // record 3, from point 2 to point 3
        const Highlights clicked{1, 3};
        COMPARE_PICTURES(canvasPicture(main), drawn(kSquare, atClick, clicked));

        for (const QString& step : after) act(step);
        // As the user sees it, a drag's button still held.
        const QImage shown = canvasPicture(main);
        COMPARE_PICTURES(shown, drawn(kSquare, now, clicked));
        // Most of the dot's 37 pixels: the pen path crosses it at the corner.
        QVERIFY(greenIn(shown, around(pointAt(kSquare, 1, now), 3)) > 20);
        QCOMPARE(shown.pixel(middleOfRecord(kSquare, 3, now)), kHighlight);
        QCOMPARE(greenIn(shown, around(pointAt(kSquare, 1, atClick), 3)), 0);
        QCOMPARE(greenIn(shown, around(middleOfRecord(kSquare, 3, atClick), 1)), 0);
        letGo();

        d->close();
        const QImage closed = canvasPicture(main);
        COMPARE_PICTURES(closed, drawn(kSquare, now));
        QCOMPARE(greenIn(closed, closed.rect()), 0);
    }

    void headingsDoNotSort() {
        WINdebug* d = openInspector();
        QHeaderView* header = d->LBlinien->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
        QCOMPARE(rowTexts(d->LBlinien, 0), (QStringList{"1", "1", "0"}));
        QCOMPARE(rowTexts(d->LBlinien, 1), (QStringList{"2", "2", "15"}));
        QCOMPARE(Module1::debuglinie, 0);
        QCOMPARE(paints, 0);
        clickRow(d->LBlinien, 1);
        QCOMPARE(Module1::debuglinie, 2);
    }

    void keyboardSelectionSetsNoHighlight() {
        WINdebug* d = openInspector();
        clickRow(d->LBpunkte, 0);
        QCOMPARE(Module1::debugpkt, 1);
        d->LBpunkte->setFocus();
        QTest::keyClick(d->LBpunkte, Qt::Key_Down);
        QCOMPARE(d->LBpunkte->currentItem(), d->LBpunkte->topLevelItem(1));
        QCOMPARE(Module1::debugpkt, 1);
    }

    void debugButtonReusesTheOpenInspector() {
        WINdebug* d = openInspector();
        clickRow(d->LBpunkte, 2);
        d->LBpunkte->topLevelItem(0)->setText(1, QStringLiteral("marker"));
        QCOMPARE(openInspector(), d);
        QCOMPARE(d->LBpunkte->topLevelItem(0)->text(1), QStringLiteral("marker"));
        QCOMPARE(Module1::debugpkt, 3);
    }

    void closingClearsHighlights() {
        WINdebug* d = openInspector();
        clickRow(d->LBpunkte, 2);
        clickRow(d->LBlinien, 1);
        paints = 0;
        d->close();
        QCOMPARE(Module1::debugpkt, 0);
        QCOMPARE(Module1::debuglinie, 0);
        QCOMPARE(paints, 1);
        QCOMPARE(WINdebug::existing(), nullptr);
        // The next reference builds a fresh inspector.
        WINdebug* again = openInspector();
        QVERIFY(again);
        QCOMPARE(again->LBpunkte->topLevelItemCount(), 3);
        QVERIFY(again->LBpunkte->selectedItems().isEmpty());
    }

    // A load with highlights set: the inspector closes, and the canvas shows the new model
    // without a trace of green, also where the old highlights' rows now are empty.
    void loadClosesTheInspector() {
        WINdebug* d = openInspector();
        clickRow(d->LBpunkte, 2);
        clickRow(d->LBlinien, 1);
        const QImage before = canvasPicture(main);
        QVERIFY(greenIn(before, before.rect()) > 0);
        platform::setFileDialogHandler([](platform::FileDialogKind, const QString&) {
            return std::optional<QString>(fixture("one_point.kbx"));
        });
        QTest::mouseClick(main->PushButton2, Qt::LeftButton);
        const QImage shown = canvasPicture(main);
        QCOMPARE(greenIn(shown, shown.rect()), 0);
        COMPARE_PICTURES(shown, drawn(kOnePoint, View{}));
        QCOMPARE(WINdebug::existing(), nullptr);
        QCOMPARE(Module1::debugpkt, 0);
        QCOMPARE(Module1::debuglinie, 0);
        QTRY_VERIFY(!anyDebugWindow());
        WINdebug* fresh = openInspector();
        QCOMPARE(fresh->LBpunkte->topLevelItemCount(), 1);
    }

    void loadWithoutInspectorOpensNone() {
        Module1::debugpkt = 1;
        platform::setFileDialogHandler([](platform::FileDialogKind, const QString&) {
            return std::optional<QString>(fixture("one_point.kbx"));
        });
        MenuBar1::instance()->itemsNamed(QStringLiteral("FIload"))[0]->trigger();
        QCOMPARE(Module1::debugpkt, 0);
        QCOMPARE(WINdebug::existing(), nullptr);
        QVERIFY(!anyDebugWindow());
    }

    void menuShortcutsWorkFromTheInspector() {
        WINdebug* d = openInspector();
        d->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), d);
        bool asked = false;
        platform::setFileDialogHandler([&](platform::FileDialogKind kind, const QString&) {
            asked = kind == platform::FileDialogKind::Open;
            return std::optional<QString>();
        });
        QTest::keyClick(d->LBpunkte, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(asked);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    InspectorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inspector.moc"
