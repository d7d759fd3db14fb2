/*
 * Builds the main window and connects it to Module1's shared state. Controls sit in a content
 * widget at fixed content coordinates. The constructor also hands Module1::ui() callbacks that
 * look the window up on each call, so the model side can read the display switches, repaint the
 * canvas, show the zoom and close the inspector. Every view control changes Module1's angles,
 * origin, mouse position or zoom factor, then calls rotation2 and zeichnen; the canvas paints
 * Module1::zebild. Resizing the content resizes the drawing area and keeps the origin at the same
 * fraction of it.
 */
#include "winhaupt.h"

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>

#include "app/menubar1.h"
#include "inspector/windebug.h"
#include "model/module1.h"
#include "platform/text.h"

namespace {

// The area below the menu bar; its size is the window's content size.
class Content : public QWidget {
public:
    explicit Content(WINhaupt* window) : QWidget(window), m_window(window) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Each size change of the content, including ones the window manager makes, reaches
        // Event_Resized.
        m_window->Event_Resized();
    }

private:
    WINhaupt* m_window;
};

// Positions are given in the window's content coordinates, also inside a group box.
void place(QWidget* control, int left, int top, int width, int height) {
    QPoint offset;
    // Only the direct parent is checked: CBpunkte at content (27, 37) in GroupBox1 at (16, 15) is
    // set to (11, 22) inside the box.
    if (auto* group = qobject_cast<QGroupBox*>(control->parentWidget())) offset = group->pos();
    control->setGeometry(left - offset.x(), top - offset.y(), width, height);
}

}  // namespace

WINhaupt::WINhaupt() {
    Layout();
    CreateControls();
    platform::setMainWindow(this);

    // A completed load closes the inspector; its Close clears the highlights and redraws.
    Module1::ui().closeInspector = [] {
        if (WINdebug* inspector = WINdebug::existing()) inspector->close();
    };
    Module1::ui().switches = [] {
        WINhaupt* w = existing();
        if (!w) return kbx::RenderSwitches{};
        return kbx::RenderSwitches{w->CBpunkte->isChecked(), w->CBlinien->isChecked(),
                                   w->CBachsen->isChecked()};
    };
    Module1::ui().repaint = [] {
        if (WINhaupt* w = existing()) w->CAhaupt->update();
    };
    Module1::ui().showZoom = [](const QString& text) {
        if (WINhaupt* w = existing()) w->EFzoom->setText(text);
    };
}

void WINhaupt::Layout() {
    setMenuBar(MenuBar1::instance());
    setWindowTitle(QStringLiteral("KBX-Viewer"));
    setWindowFlags(platform::kDocumentWindowFlags);
    m_content = new Content(this);
    // 576 x 435 less the margins 176 and 35 gives a 400 x 400 canvas, and 1600 x 900 gives 1424 x
    // 865: the same bounds Event_Resized clamps to.
    m_content->setMinimumSize(576, 435);
    m_content->setMaximumSize(1600, 900);
    setCentralWidget(m_content);
    // The limits are for the content; the window carries them (menu bar included) so
    // that the window manager keeps the user's resizing within them.
    const QSize bar(0, menuBar()->sizeHint().height());
    setMinimumSize(m_content->minimumSize() + bar);
    setMaximumSize(m_content->maximumSize() + bar);
    // The window opens at its smallest size, with a 400 x 400 canvas.
    resize(minimumSize());
}

void WINhaupt::CreateControls() {
    _CreateControls0();
}

void WINhaupt::_CreateControls0() {
    GroupBox1 = new QGroupBox(QStringLiteral("Anzeige"), m_content);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    place(GroupBox1, 16, 15, 132, 97);

    CBpunkte = new QCheckBox(QStringLiteral("Punkte"), GroupBox1);
    CBpunkte->setObjectName(QStringLiteral("CBpunkte"));
    place(CBpunkte, 27, 37, 72, 22);
    connect(CBpunkte, &QCheckBox::clicked, this, &WINhaupt::CBpunkte_Action);

    CBlinien = new QCheckBox(QStringLiteral("Linien"), GroupBox1);
    CBlinien->setObjectName(QStringLiteral("CBlinien"));
    // Lines and axes start checked and points do not; these states are what the switches callback
    // reports.
    CBlinien->setChecked(true);
    place(CBlinien, 27, 56, 72, 22);
    connect(CBlinien, &QCheckBox::clicked, this, &WINhaupt::CBlinien_Action);

    CBachsen = new QCheckBox(QStringLiteral("Achsen"), GroupBox1);
    CBachsen->setObjectName(QStringLiteral("CBachsen"));
    CBachsen->setChecked(true);
    place(CBachsen, 27, 85, 114, 22);
    connect(CBachsen, &QCheckBox::clicked, this, &WINhaupt::CBachsen_Action);

    GroupBox2 = new QGroupBox(QStringLiteral("Ansicht"), m_content);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    place(GroupBox2, 16, 124, 132, 159);

    PushButton1 = new QPushButton(QStringLiteral("reset"), GroupBox2);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setAutoDefault(false);
    place(PushButton1, 49, 246, 68, 20);
    connect(PushButton1, &QPushButton::clicked, this, &WINhaupt::PushButton1_Action);

    UPDzoom = new UpDownArrows(GroupBox2);
    UPDzoom->setObjectName(QStringLiteral("UPDzoom"));
    place(UPDzoom, 121, 153, 13, 23);
    connect(UPDzoom, &UpDownArrows::Down, this, &WINhaupt::UPDzoom_Down);
    connect(UPDzoom, &UpDownArrows::Up, this, &WINhaupt::UPDzoom_Up);

    RBdrag[0] = new QRadioButton(QStringLiteral("rotieren"), GroupBox2);
    // Both buttons share this object name. As siblings in GroupBox2 they are exclusive by Qt's
    // default, and index 0 chooses rotating in CAhaupt_MouseDrag.
    RBdrag[0]->setObjectName(QStringLiteral("RBdrag"));
    RBdrag[0]->setChecked(true);
    place(RBdrag[0], 25, 188, 100, 20);
    RBdrag[1] = new QRadioButton(QStringLiteral("verschieben"), GroupBox2);
    RBdrag[1]->setObjectName(QStringLiteral("RBdrag"));
    place(RBdrag[1], 25, 214, 100, 20);

    Label1 = new QLabel(QStringLiteral("Zoom"), GroupBox2);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 28, 153, 45, 20);

    EFzoom = new QLineEdit(GroupBox2);
    EFzoom->setObjectName(QStringLiteral("EFzoom"));
    place(EFzoom, 73, 153, 40, 22);

    CAhaupt = new Canvas(m_content);
    CAhaupt->setObjectName(QStringLiteral("CAhaupt"));
    place(CAhaupt, 156, 15, 400, 400);
    connect(CAhaupt, &Canvas::MouseDown, this, &WINhaupt::CAhaupt_MouseDown);
    connect(CAhaupt, &Canvas::MouseDrag, this, &WINhaupt::CAhaupt_MouseDrag);
    connect(CAhaupt, &Canvas::MouseWheel, this, &WINhaupt::CAhaupt_MouseWheel);
    CAhaupt->paintHandler = [this](QPainter& g) { CAhaupt_Paint(g); };

    PushButton2 = new QPushButton(QStringLiteral("KBX laden"), m_content);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setAutoDefault(false);
    place(PushButton2, 29, 304, 109, 20);
    connect(PushButton2, &QPushButton::clicked, this, &WINhaupt::PushButton2_Action);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Single shot: rotation2 and zeichnen run once, 500 ms after the window is built.
    Timer1->setSingleShot(true);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &WINhaupt::Timer1_Action);
    Timer1->start();

    PushButton3 = new QPushButton(QStringLiteral("Debug"), m_content);
    PushButton3->setObjectName(QStringLiteral("PushButton3"));
    PushButton3->setAutoDefault(false);
    place(PushButton3, 29, 358, 109, 20);
    connect(PushButton3, &QPushButton::clicked, this, &WINhaupt::PushButton3_Action);
}

void WINhaupt::showZoom() {
    EFzoom->setText(platform::Str(Module1::zoomfaktor));
}

void WINhaupt::CBpunkte_Action() {
    // The switches only redraw; unlike the view controls, they call no rotation2 first.
    Module1::zeichnen();
}
void WINhaupt::CBlinien_Action() {
    Module1::zeichnen();
}
void WINhaupt::CBachsen_Action() {
    Module1::zeichnen();
}

void WINhaupt::PushButton1_Action() {
    // Resets the two angles a rotating drag changes and centres the origin on the canvas (400 x
    // 400 gives 200, 200); the zoom factor stays as it is.
    Module1::rotwinkel[1] = 0.3925;
    Module1::rotwinkel[3] = -0.785;
    Module1::origx = static_cast<qint64>(static_cast<double>(CAhaupt->width()) / 2.0);
    Module1::origy = static_cast<qint64>(static_cast<double>(CAhaupt->height()) / 2.0);
    Module1::rotation2();
    Module1::zeichnen();
}

void WINhaupt::UPDzoom_Down() {
    // The arrows keep the zoom at 1 or more; Up has no upper bound.
    if (Module1::zoomfaktor <= 1) return;
    Module1::zoomfaktor -= 1;
    showZoom();
    Module1::rotation2();
    Module1::zeichnen();
}

void WINhaupt::UPDzoom_Up() {
    Module1::zoomfaktor += 1;
    showZoom();
    Module1::rotation2();
    Module1::zeichnen();
}

bool WINhaupt::CAhaupt_MouseDown(qint64 x, qint64 y) {
    // The press point is where the next drag measures from.
    Module1::mausx = x;
    Module1::mausy = y;
    return true;
}

namespace {

// Radians for a drag of d pixels, in the order of operations the view has always used.
double dragAngle(qint64 d) {
    // The multiplication and division by 180 leave the value as it is up to rounding, so a drag of
    // 200 pixels gives 3.14 and 10 pixels give 0.157.
    double t = static_cast<double>(d) / 200.0;
    t = t * 3.14;
    t = t * 180.0;
    t = t / 180.0;
    return t;
}

}  // namespace

void WINhaupt::CAhaupt_MouseDrag(qint64 x, qint64 y) {
    // Horizontal movement turns rotwinkel[3] and vertical movement turns rotwinkel[1]; each axis
    // stores the new pointer position only when it moved, so the next step measures from there.
    if (RBdrag[0]->isChecked()) {
        if (x != Module1::mausx) {
            Module1::rotwinkel[3] = Module1::rotwinkel[3] + dragAngle(x - Module1::mausx);
            Module1::mausx = x;
        }
        if (y != Module1::mausy) {
            Module1::rotwinkel[1] = Module1::rotwinkel[1] + dragAngle(y - Module1::mausy);
            Module1::mausy = y;
        }
    } else {
        if (x != Module1::mausx) {
            // The origin moves with the pointer: origx 200, mausx 50 and x 60 give 210.
            Module1::origx = (x + Module1::origx) - Module1::mausx;
            Module1::mausx = x;
        }
        if (y != Module1::mausy) {
            Module1::origy = (y + Module1::origy) - Module1::mausy;
            Module1::mausy = y;
        }
    }
    // Runs on every drag event, including one that moved neither coordinate.
    Module1::rotation2();
    Module1::zeichnen();
}

bool WINhaupt::CAhaupt_MouseWheel(qint64 deltaY) {
    // deltaY is positive toward the user, so turning the wheel toward the user zooms out: factor 3
    // and deltaY 2 give 1, while deltaY 3 gives 0, which is raised to 1.
    Module1::zoomfaktor = Module1::zoomfaktor - deltaY;
    if (Module1::zoomfaktor < 1) Module1::zoomfaktor = 1;
    showZoom();
    Module1::rotation2();
    Module1::zeichnen();
    return false;
}

void WINhaupt::CAhaupt_Paint(QPainter& g) {
    // Before the first image exists, the whole canvas is filled black; the canvas paints opaquely,
    // so it must cover its area itself.
    if (Module1::zebild.isNull()) {
        g.fillRect(CAhaupt->rect(), Qt::black);
        return;
    }
    g.drawImage(0, 0, Module1::zebild);
}

void WINhaupt::PushButton2_Action() {
    Module1::datenlesen();
    Module1::zeichnen();
}

void WINhaupt::Timer1_Action() {
    Module1::rotation2();
    Module1::zeichnen();
}

void WINhaupt::PushButton3_Action() {
    WINdebug::instance()->Show();
}

void WINhaupt::Event_Open() {
    Module1::init();
}

void WINhaupt::Event_Resized() {
    // The origin's fraction of the old size is taken first: origx 200 of breite 400 is 0.5, and
    // widening the content to 776 makes breite 600 and origx 300.
    const double rx = static_cast<double>(Module1::origx) / static_cast<double>(Module1::breite);
    const double ry = static_cast<double>(Module1::origy) / static_cast<double>(Module1::hoehe);
    // The window's size limits keep the canvas inside the drawing buffer; the
    // clamp holds that even where a window manager ignores the limits.
    Module1::hoehe = std::clamp<qint64>(m_content->height() - kCanvasMarginHeight, 400, 865);
    Module1::breite = std::clamp<qint64>(m_content->width() - kCanvasMarginWidth, 400, 1424);
    Module1::origx = static_cast<qint64>(static_cast<double>(Module1::breite) * rx);
    Module1::origy = static_cast<qint64>(static_cast<double>(Module1::hoehe) * ry);
    CAhaupt->resize(static_cast<int>(Module1::breite), static_cast<int>(Module1::hoehe));
    Module1::zeichnen();
}

void WINhaupt::Event_Close() {
    // Closing the main window ends the program with exit code 0.
    QCoreApplication::exit(0);
}
