#include "winexport.h"

#include <QKeyEvent>

#include "export/module1export.h"
#include "model/module1.h"

WINexport::WINexport()
    : CBhtml(new QCheckBox(QStringLiteral("HTML-Datei"), this)),
      CBjava(new QCheckBox(QStringLiteral("Java-Plugins"), this)),
      PushButton1(new QPushButton(QStringLiteral("Export"), this)),
      PushButton2(new QPushButton(QStringLiteral("Abbruch"), this)) {
    setWindowFlags(platform::kDocumentWindowFlags);
    setWindowTitle(QStringLiteral("OFF+ Export"));
    setFixedSize(212, 128);

    CBhtml->setGeometry(56, 14, 100, 20);
    CBjava->setGeometry(56, 46, 100, 20);
    PushButton1->setGeometry(20, 88, 80, 20);
    PushButton2->setGeometry(112, 88, 80, 20);
    // Return presses "Export" wherever the focus is, as with a default button.
    PushButton1->setAutoDefault(false);
    PushButton2->setAutoDefault(false);
    PushButton1->setDefault(true);

    connect(PushButton1, &QPushButton::clicked, this, &WINexport::PushButton1_Action);
    connect(PushButton2, &QPushButton::clicked, this, &QWidget::close);
}

void WINexport::PushButton1_Action() {
    Module1::htmlsave = CBhtml->isChecked();
    Module1::javasave = CBjava->isChecked();
    Module1::saveoff();
    // The options hold only for this export, also when it was cancelled or failed.
    Module1::htmlsave = false;
    Module1::javasave = false;
    close();
}

void WINexport::keyPressEvent(QKeyEvent* event) {
    // The window has no cancel button: Escape does nothing, where a dialog would reject
    // and so close it.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    SingleWindow::keyPressEvent(event);
}
