#include <QHeaderView>
#include <QtTest>

#include "app/app.h"
#include "app/menubar1.h"
#include "app/winhaupt.h"
#include "inspector/windebug.h"
#include "model/module1.h"
#include "platform/filedialogs.h"

namespace {

QString fixture(const char* name) {
    return QStringLiteral(KBX_FIXTURES_DIR "/") + QLatin1String(name);
}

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

}  // namespace

class InspectorTest : public QObject {
    Q_OBJECT
private:
    WINhaupt* main = nullptr;
    int paints = 0;

    WINdebug* openInspector() {
        QTest::mouseClick(main->PushButton3, Qt::LeftButton);
        WINdebug* d = WINdebug::existing();
        if (d) (void)QTest::qWaitForWindowExposed(d);
        return d;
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

    void cleanup() {
        if (WINdebug* d = WINdebug::existing()) d->close();
        QTRY_VERIFY(!anyDebugWindow());
        platform::setFileDialogHandler({});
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
        // A click on an empty list sets nothing.
        QTest::mouseClick(d->LBpunkte->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(Module1::debugpkt, 0);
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

    // The clicked point and record show in green in the drawing.
    void highlightsAreDrawn() {
        main->CBlinien->setChecked(false);
        main->CBachsen->setChecked(false);
        Module1::zoomfaktor = 40;  // points far enough apart for the dot and the line to stay apart
        Module1::rotation2();
        WINdebug* d = openInspector();
        const auto canvasPos = [](qint64 n) {
            const double u = Module1::punkt[n][1] * Module1::basis[1][1] +
                             Module1::punkt[n][2] * Module1::basis[2][1] +
                             Module1::punkt[n][3] * Module1::basis[3][1];
            const double v = Module1::punkt[n][1] * Module1::basis[1][2] +
                             Module1::punkt[n][2] * Module1::basis[2][2] +
                             Module1::punkt[n][3] * Module1::basis[3][2];
            return QPoint(static_cast<int>(std::floor(Module1::origx + u + 0.5)),
                          static_cast<int>(std::floor(Module1::origy + v + 0.5)));
        };
        const QRgb green = qRgb(0, 255, 0);
        const QPoint p2 = canvasPos(2);
        QVERIFY(Module1::zebild.pixel(p2) != green);
        clickRow(d->LBpunkte, 1);
        QCOMPARE(Module1::zebild.pixel(p2), green);
        // Record 3 runs from point 2 to point 3.
        const QPoint mid = (p2 + canvasPos(3)) / 2;
        QVERIFY(Module1::zebild.pixel(mid) != green);
        clickRow(d->LBlinien, 2);
        QCOMPARE(Module1::zebild.pixel(mid), green);
        d->close();
        QVERIFY(Module1::zebild.pixel(p2) != green);
        QVERIFY(Module1::zebild.pixel(mid) != green);
        main->CBlinien->setChecked(true);
        main->CBachsen->setChecked(true);
        Module1::zoomfaktor = 10;
        Module1::rotation2();
    }

    void clickBelowTheRowsSetsNothing() {
        WINdebug* d = openInspector();
        QTest::mouseClick(d->LBpunkte->viewport(), Qt::LeftButton, {},
                          QPoint(30, d->LBpunkte->viewport()->height() - 5));
        QCOMPARE(Module1::debugpkt, 0);
        QCOMPARE(paints, 0);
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

    void loadClosesTheInspector() {
        WINdebug* d = openInspector();
        clickRow(d->LBpunkte, 2);
        clickRow(d->LBlinien, 1);
        platform::setFileDialogHandler([](platform::FileDialogKind, const QString&) {
            return std::optional<QString>(fixture("one_point.kbx"));
        });
        QTest::mouseClick(main->PushButton2, Qt::LeftButton);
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
