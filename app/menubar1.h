#pragma once
// The program's one menu bar: File with the program's commands, Edit with the
// standard editing commands. Items carry their item name as objectName.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

class MenuBar1 : public QMenuBar {
    Q_OBJECT
public:
    // The shared instance, built on the first call.
    static MenuBar1* instance();

    // Every item of the bar with that name (names need not be unique).
    QList<QAction*> itemsNamed(const QString& name) const;

private:
    MenuBar1();
    void Untitled0();  // File menu
    void Untitled1();  // Edit menu
    QAction* addItem(QMenu* menu, const char* name, const QString& text, const char* shortcut);

    static inline QPointer<MenuBar1> s_implicitInstance;
};
