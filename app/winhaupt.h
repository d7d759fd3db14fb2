#pragma once
// The main window: display switches and view controls on the left, the canvas
// with the drawing on the right.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <array>

#include "app/canvas.h"
#include "app/updownarrows.h"
#include "platform/windowinstance.h"

class WINhaupt : public platform::SingleWindow<WINhaupt, QMainWindow> {
    Q_OBJECT
public:
    WINhaupt();

    // Canvas = content size less these margins (the column of controls and the borders).
    static constexpr int kCanvasMarginWidth = 176;
    static constexpr int kCanvasMarginHeight = 35;

    QWidget* content() const { return m_content; }

    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CBpunkte = nullptr;
    QCheckBox* CBlinien = nullptr;
    QCheckBox* CBachsen = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* PushButton1 = nullptr;  // "reset"
    UpDownArrows* UPDzoom = nullptr;
    std::array<QRadioButton*, 2> RBdrag{};  // 0 "rotieren", 1 "verschieben"
    QLabel* Label1 = nullptr;
    QLineEdit* EFzoom = nullptr;
    Canvas* CAhaupt = nullptr;
    QPushButton* PushButton2 = nullptr;  // "KBX laden"
    QTimer* Timer1 = nullptr;
    QPushButton* PushButton3 = nullptr;  // "Debug"

    void CBpunkte_Action();
    void CBlinien_Action();
    void CBachsen_Action();
    void PushButton1_Action();
    void UPDzoom_Down();
    void UPDzoom_Up();
    bool CAhaupt_MouseDown(qint64 x, qint64 y);
    void CAhaupt_MouseDrag(qint64 x, qint64 y);
    bool CAhaupt_MouseWheel(qint64 deltaY);
    void CAhaupt_Paint(QPainter& g);
    void PushButton2_Action();
    void Timer1_Action();
    void PushButton3_Action();

    // Resizing and Resized: the canvas follows the content size.
    void Event_Resized();

protected:
    void Event_Open() override;
    void Event_Close() override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void showZoom();

    QWidget* m_content = nullptr;
};
