#pragma once
// The inspector: the model's points and line records as two lists; a click on
// a row highlights that point or record in the drawing.
#include <QLabel>
#include <QTreeWidget>

#include "platform/windowinstance.h"

class WINdebug : public platform::SingleWindow<WINdebug> {
    Q_OBJECT
public:
    WINdebug();

    QTreeWidget* LBpunkte = nullptr;
    QLabel* StaticText1 = nullptr;  // "Linien", over the line list
    QTreeWidget* LBlinien = nullptr;
    QLabel* StaticText2 = nullptr;  // "Punkte", over the point list

    bool LBpunkte_CellClick(qint64 row, qint64 column);
    bool LBpunkte_SortColumn(qint64 column);
    bool LBlinien_CellClick(qint64 row, qint64 column);
    bool LBlinien_SortColumn(qint64 column);

protected:
    void Event_Open() override;
    void Event_Close() override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
};

namespace Module1 {
// Fills both lists of the open inspector from the tables.
void debugzeigen();
}  // namespace Module1
