#pragma once
// "OFF+ Export": the OFF export with the applet page and the applet class files
// on request.
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

#include "platform/windowinstance.h"

// A dialog so that Return presses "Export", but not modal: the other windows and
// the menus go on working while it is open.
class WINexport : public platform::SingleWindow<WINexport, QDialog> {
    Q_OBJECT
    friend class platform::SingleWindow<WINexport, QDialog>;

public:
    QCheckBox* CBhtml;
    QCheckBox* CBjava;
    QPushButton* PushButton1;  // "Export"
    QPushButton* PushButton2;  // "Abbruch"

    // Exports with the options of the two boxes, then closes the window.
    void PushButton1_Action();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    WINexport();
};
