#pragma once
// The About window: the program's logo, name and version, and the authors.
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "platform/windowinstance.h"

class WIInfo : public platform::SingleWindow<WIInfo> {
    Q_OBJECT
public:
    WIInfo();

    QPushButton* PushButton1 = nullptr;  // "OK"
    QLabel* ImageWell1 = nullptr;        // the program's logo
    QLabel* Canvas1 = nullptr;           // the authors' logo as its backdrop
    QLabel* Label1 = nullptr;            // years and authors
    QLabel* Label2 = nullptr;            // "KBX-Viewer"
    QLabel* Label3 = nullptr;            // "Version 2.5"

    void PushButton1_Action();

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
};

// The logos from the resources folder: loaded on the first call that finds the
// file, then kept for the run; a null picture while the file is missing.
QPixmap BXlogo160();
QPixmap vodovezerovizovod100px();
// Forgets the loaded logos (tests only).
void resetLogosForTests();
