/*
 * A fixed-size, single-instance inspector with two lists: points (Nr., x, y, z) and line records
 * (Nr., Pkt., Farbe). On opening, debugzeigen fills both lists from Module1's tables, and the
 * window then moves to x 600 at the main window's top. A click on a row stores row + 1 in debugpkt
 * or debuglinie and redraws; closing sets both back to 0 and redraws. Row r matches table entry r
 * + 1 because the lists are filled in order from index 1 and are never sorted.
 */
#include "windebug.h"

#include <QHeaderView>
#include <QStyle>

#include "model/module1.h"
#include "platform/text.h"

namespace {

// Header labels start as one empty string per column and are set by debugzeigen. Fixed, unmovable
// sections keep the widths that shareColumns sets. Headers stay clickable, so sectionClicked
// fires, but sorting is off.
QTreeWidget* makeList(QWidget* parent, const char* name, int columns, const QRect& geometry) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(geometry);
    list->setColumnCount(columns);
    list->setHeaderLabels(QStringList(columns, QString()));
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setDragEnabled(false);
    list->header()->setSectionsMovable(false);
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    return list;
}

// "Nr." narrow, the other columns share the rest of the list's width.
void shareColumns(QTreeWidget* list) {
    const int numberWidth = 40;
    // Room for the vertical scroll bar is kept, so long lists need no horizontal one.
    const int inner = list->width() - 2 * list->frameWidth() -
                      list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // Example with assumed metrics: a list 197 wide with frame 1 and scroll bar extent 16 gives
    // inner 179 and rest 139. The three other columns then get 46 each, and the remainder of the
    // integer division stays unused.
    const int rest = inner - numberWidth;
    list->setColumnWidth(0, numberWidth);
    for (int c = 1; c < list->columnCount(); ++c) list->setColumnWidth(c, rest / (list->columnCount() - 1));
}

// Rows can be selected but not edited, and they take no children.
QTreeWidgetItem* row(const QStringList& cells) {
    auto* item = new QTreeWidgetItem(cells);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    return item;
}

}  // namespace

WINdebug::WINdebug() {
    Layout();
    CreateControls();
}

void WINdebug::Layout() {
    setWindowTitle(QStringLiteral("Debug"));
    setWindowFlags(platform::kDocumentWindowFlags);
    setFixedSize(399, 435);
}

void WINdebug::CreateControls() {
    _CreateControls0();
}

void WINdebug::_CreateControls0() {
    // Pixel positions in the fixed-size window: the point list sits on the left under "Punkte",
    // and the line list on the right under "Linien".
    LBpunkte = makeList(this, "LBpunkte", 4, QRect(20, 38, 197, 377));
    connect(LBpunkte, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // indexOfTopLevelItem turns the clicked item into its 0-based row; the handlers ignore the
        // column.
        LBpunkte_CellClick(LBpunkte->indexOfTopLevelItem(item), column);
    });
    connect(LBpunkte->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { LBpunkte_SortColumn(column); });

    StaticText1 = new QLabel(QStringLiteral("Linien"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(254, 6, 100, 20);

    LBlinien = makeList(this, "LBlinien", 3, QRect(229, 38, 150, 377));
    connect(LBlinien, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        LBlinien_CellClick(LBlinien->indexOfTopLevelItem(item), column);
    });
    connect(LBlinien->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { LBlinien_SortColumn(column); });

    StaticText2 = new QLabel(QStringLiteral("Punkte"), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setGeometry(53, 6, 100, 20);

    // Keyboard order: point list, "Linien", line list, "Punkte".
    setTabOrder(LBpunkte, LBlinien);
}

// A row of -1, for an item not in the list, changes nothing. Any other row becomes a 1-based point
// number. The result is false either way.
bool WINdebug::LBpunkte_CellClick(qint64 row, qint64) {
    if (row < 0) return false;
    Module1::debugpkt = row + 1;
    Module1::zeichnen();
    return false;
}

bool WINdebug::LBlinien_CellClick(qint64 row, qint64) {
    if (row < 0) return false;
    Module1::debuglinie = row + 1;
    Module1::zeichnen();
    return false;
}

// The lists never sort: row r always shows item r + 1.
bool WINdebug::LBpunkte_SortColumn(qint64) {
    return true;
}
bool WINdebug::LBlinien_SortColumn(qint64) {
    return true;
}

void WINdebug::Event_Open() {
    Module1::debugzeigen();
    // Falls back to the window's own top when platform::mainWindow() gives null; width and height
    // stay as setFixedSize made them.
    const int top = platform::mainWindow() ? platform::mainWindow()->geometry().top() : geometry().top();
    setGeometry(600, top, width(), height());
}

// Both stored numbers go back to 0 and the drawing is redrawn.
void WINdebug::Event_Close() {
    Module1::debugpkt = 0;
    Module1::debuglinie = 0;
    Module1::zeichnen();
}

namespace Module1 {

void debugzeigen() {
    WINdebug* w = WINdebug::instance();

    QTreeWidget* points = w->LBpunkte;
    // Each call rebuilds the lists from scratch and sets the header labels that makeList left
    // empty.
    points->clear();
    points->setHeaderLabels(
        {QStringLiteral("Nr."), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    QList<QTreeWidgetItem*> rows;
    // A negative anzpkt is clamped to 0 here so the size cast never goes negative; the loop then
    // adds no rows.
    rows.reserve(static_cast<qsizetype>(std::max<qint64>(anzpkt, 0)));
    // The tables are 1-based: entry i lands in row i - 1, which is why a click adds 1. Columns 1
    // to 3 hold x, y and z.
    for (qint64 i = 1; i <= anzpkt; ++i)
        rows.append(row({platform::Str(i), platform::Str(punkt[i][1]), platform::Str(punkt[i][2]),
                         platform::Str(punkt[i][3])}));
    points->addTopLevelItems(rows);
    shareColumns(points);

    QTreeWidget* lines = w->LBlinien;
    lines->clear();
    lines->setHeaderLabels({QStringLiteral("Nr."), QStringLiteral("Pkt."), QStringLiteral("Farbe")});
    // rows is reused. Clearing it drops only the pointers, because the point list now owns those
    // items.
    rows.clear();
    for (qint64 k = 1; k <= anzlin; ++k)
        rows.append(row({platform::Str(k), platform::Str(linie[k][1]), platform::Str(linie[k][2])}));
    lines->addTopLevelItems(rows);
    shareColumns(lines);
}

}  // namespace Module1
