#include "menubar1.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// The Edit items act on the focused text field.
QLineEdit* focusedField() {
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// The File menu's commands run whichever control has the focus. A control may claim a
// key for itself before the shortcut sees it (a text field takes Ctrl+E as "end of
// line" in Qt's X11 key scheme); for the File items' keys the claim is refused. The
// Edit items' keys stay with the field, which does the same with them.
class FileShortcutsFirst : public QObject {
public:
    explicit FileShortcutsFirst(QMenu* file) : QObject(file), m_file(file) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const QKeySequence keys(static_cast<QKeyEvent*>(event)->keyCombination());
            for (const QAction* item : m_file->actions())
                if (!item->shortcut().isEmpty() && item->shortcut() == keys) {
                    event->ignore();
                    return true;
                }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMenu* m_file;
};

}  // namespace

MenuBar1* MenuBar1::instance() {
    if (s_implicitInstance.isNull()) s_implicitInstance = new MenuBar1();
    return s_implicitInstance.data();
}

MenuBar1::MenuBar1() : QMenuBar(nullptr) {
    Untitled0();
    Untitled1();
}

QList<QAction*> MenuBar1::itemsNamed(const QString& name) const {
    QList<QAction*> found;
    for (QAction* action : findChildren<QAction*>())
        if (action->objectName() == name) found.append(action);
    return found;
}

QAction* MenuBar1::addItem(QMenu* menu, const char* name, const QString& text, const char* shortcut) {
    // "-" makes the item a separator, which draws no text.
    const bool separator = text == QLatin1String("-");
    QAction* action = new QAction(separator ? QString() : text, menu);
    action->setObjectName(QLatin1String(name));
    if (separator) {
        action->setSeparator(true);
    } else if (shortcut && *shortcut) {
        action->setShortcut(QKeySequence(QLatin1String(shortcut)));
        // Commands work whichever of the program's windows is in front.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    menu->addAction(action);
    return action;
}

void MenuBar1::Untitled0() {
    QMenu* file = addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    file->menuAction()->setObjectName(QStringLiteral("FileMenu"));
    addItem(file, "FIload", QStringLiteral("KBX laden ... "), "Ctrl+O");
    addItem(file, "FIsave", QStringLiteral("Bild speichern ... "), "Ctrl+S");
    addItem(file, "FIoff", QStringLiteral("OFF exportieren..."), "Ctrl+E");
    addItem(file, "FIoffhtml", QStringLiteral("OFF+ exportieren..."), "Ctrl+H");
    addItem(file, "UntitledItem", QStringLiteral("-"), nullptr);
    addItem(file, "About", QStringLiteral("Über... "), "Ctrl+I")->setMenuRole(QAction::AboutRole);
    addItem(file, "UntitledItem", QStringLiteral("-"), nullptr);
    QAction* quit = addItem(file, "FileQuit", QStringLiteral("Quit"), "Ctrl+Q");
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::instance()->installEventFilter(new FileShortcutsFirst(file));
}

void MenuBar1::Untitled1() {
    QMenu* edit = addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    edit->menuAction()->setObjectName(QStringLiteral("EditMenu"));
    const auto onField = [](void (QLineEdit::*op)()) {
        return [op] {
            if (QLineEdit* field = focusedField()) (field->*op)();
        };
    };
    connect(addItem(edit, "EditUndo", QStringLiteral("&Undo"), "Ctrl+Z"), &QAction::triggered, this,
            onField(&QLineEdit::undo));
    addItem(edit, "UntitledMenu1", QStringLiteral("-"), nullptr);
    connect(addItem(edit, "EditCut", QStringLiteral("Cu&t"), "Ctrl+X"), &QAction::triggered, this,
            onField(&QLineEdit::cut));
    connect(addItem(edit, "EditCopy", QStringLiteral("&Copy"), "Ctrl+C"), &QAction::triggered, this, [] {
        if (QLineEdit* field = focusedField()) field->copy();
    });
    connect(addItem(edit, "EditPaste", QStringLiteral("&Paste"), "Ctrl+V"), &QAction::triggered, this,
            onField(&QLineEdit::paste));
    connect(addItem(edit, "EditClear", QStringLiteral("Clear"), ""), &QAction::triggered, this, [] {
        if (QLineEdit* field = focusedField(); field && field->hasSelectedText()) field->del();
    });
    addItem(edit, "UntitledMenu0", QStringLiteral("-"), nullptr);
    connect(addItem(edit, "EditSelectAll", QStringLiteral("Select &All"), "Ctrl+A"), &QAction::triggered,
            this, onField(&QLineEdit::selectAll));
}
