/*
 * Builds the fixed-size About window: a white background, the two logo pictures, the name, version
 * and authors' line, and an OK button that closes the shared instance. The logos come from the
 * resources folder and are cached for the run in function-local statics, which resetLogosForTests
 * empties again.
 */
#include "wiinfo.h"

#include <QDir>
#include <QShortcut>

#include "platform/resources.h"

namespace {

// A function-local static, so the picture exists from first use and is shared by every later call.
QPixmap& logo160() {
    static QPixmap pic;
    return pic;
}

QPixmap& logo100() {
    static QPixmap pic;
    return pic;
}

QPixmap loadOnce(QPixmap& pic, const char* fileName) {
    // The load is tried again on each call while the picture is still null, so a file that appears
    // later is still picked up; a failed load leaves it null.
    if (pic.isNull()) pic.load(QDir(platform::resourcesDir()).filePath(QLatin1String(fileName)));
    return pic;
}

// The window's type sizes were laid out at 72 points to the inch, one point a pixel:
// so they fit their boxes here too.
QFont sized(QFont font, int pixelSize, bool bold) {
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QPixmap BXlogo160() {
    return loadOnce(logo160(), "KBXlogo160.jpg");
}

QPixmap vodovezerovizovod100px() {
    return loadOnce(logo100(), "vodovezerovizovod-100px.jpg");
}

void resetLogosForTests() {
    logo160() = QPixmap();
    logo100() = QPixmap();
}

WIInfo::WIInfo() {
    Layout();
    CreateControls();
}

void WIInfo::Layout() {
    setWindowTitle(QStringLiteral("Info"));
    setWindowFlags(platform::kDocumentWindowFlags);
    setFixedSize(238, 315);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
}

void WIInfo::CreateControls() {
    _CreateControls0();
}

void WIInfo::_CreateControls0() {
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    // Centred: (238 - 69) / 2 is 84.5, placed at 85.
    PushButton1->setGeometry(85, 275, 69, 20);
    PushButton1->setDefault(true);
    PushButton1->setFont(sized(font(), 12, false));
    connect(PushButton1, &QPushButton::clicked, this, &WIInfo::PushButton1_Action);
    // Outside a dialog Qt has no default button: Return and Enter press it here.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, PushButton1,
                [this] { PushButton1->animateClick(); });

    ImageWell1 = new QLabel(this);
    ImageWell1->setObjectName(QStringLiteral("ImageWell1"));
    ImageWell1->setGeometry(39, 52, 160, 160);
    ImageWell1->setAlignment(Qt::AlignCenter);
    // A missing logo file gives a null picture, and the label shows nothing.
    ImageWell1->setPixmap(BXlogo160());

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(0, 0, 100, 50);
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Canvas1->setPixmap(vodovezerovizovod100px());

    Label1 = new QLabel(QStringLiteral("© 2026 KBX-Viewer-Team"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Right edge 101 + 137 = 238 and bottom 295 + 20 = 315, the window's corner.
    Label1->setGeometry(101, 295, 137, 20);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setFont(sized(font(), 9, false));

    Label2 = new QLabel(QStringLiteral("KBX-Viewer"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(69, 224, 100, 26);
    Label2->setFont(sized(font(), 16, true));
    // Fonts here run wider than the ones the box was made for: grow it about its centre
    // rather than cut the program's name.
    const int nameWidth = Label2->fontMetrics().horizontalAdvance(Label2->text()) + 2;
    // Growth is measured against the box's width of 100 and split, with the odd pixel going right:
    // a name 121 wide moves the left edge by -10 and the right by 11, giving width 121.
    if (nameWidth > Label2->width())
        Label2->setGeometry(
            Label2->geometry().adjusted(-(nameWidth - 100) / 2, 0, (nameWidth - 100 + 1) / 2, 0));

    Label3 = new QLabel(QStringLiteral("Version 2.5"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(69, 243, 100, 20);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    // The window's palette sets only the background, so the text colour is fixed here to stay
    // black on the white window whatever the system palette.
    for (QLabel* label : {Label1, Label2, Label3}) {
        QPalette black = label->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(black);
    }
}

void WIInfo::PushButton1_Action() {
    WIInfo::instance()->close();
}
