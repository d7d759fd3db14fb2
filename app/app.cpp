/*
 * Sets up the application: it gives it a name and version, installs Qt's German texts when they
 * are found, builds the shared menu bar and ties File items to actions by their object name. Each
 * action calls Module1 routines or shows the Info or export window, then returns false, a result
 * the connection drops.
 */
#include "app.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/menubar1.h"
#include "app/wiinfo.h"
#include "export/module1export.h"
#include "export/winexport.h"
#include "model/module1.h"
#include "platform/startup.h"

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    platform::ignoreFileSizeSignal();
    setApplicationName(QStringLiteral("KBX-Viewer"));
    // Only the first two version parts are used: MajorVersion 2 and MinorVersion 5 give "2.5".
    setApplicationVersion(QStringLiteral("%1.%2").arg(MajorVersion).arg(MinorVersion));
    // The interface is German: so are Qt's own dialogs and buttons, where the translation is installed.
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    MenuBar1::instance();
    _ApplicationAddMenuHandlers();
}

// Every item carrying that name is connected; an unknown name connects nothing and reports
// nothing. The handler's result is dropped.
void App::_AddMenuHandler(const QString& itemName, std::function<bool()> handler) {
    for (QAction* item : MenuBar1::instance()->itemsNamed(itemName))
        connect(item, &QAction::triggered, this, [handler] { handler(); });
}

void App::_ApplicationAddMenuHandlers() {
    _AddMenuHandler(QStringLiteral("About"), [this] { return _About_Action(); });
    _AddMenuHandler(QStringLiteral("FIload"), [this] { return _FIload_Action(); });
    _AddMenuHandler(QStringLiteral("FIsave"), [this] { return _FIsave_Action(); });
    _AddMenuHandler(QStringLiteral("FIoff"), [this] { return _FIoff_Action(); });
    _AddMenuHandler(QStringLiteral("FIoffhtml"), [this] { return _FIoffhtml_Action(); });
}

bool App::_About_Action() {
    WIInfo::instance()->Show();
    return false;
}

bool App::_FIload_Action() {
    // Same steps as the main window's "KBX laden" button.
    Module1::datenlesen();
    Module1::zeichnen();
    return false;
}

bool App::_FIsave_Action() {
    Module1::savepic();
    return false;
}

bool App::_FIoff_Action() {
    Module1::saveoff();
    return false;
}

bool App::_FIoffhtml_Action() {
    WINexport::instance()->Show();
    return false;
}
