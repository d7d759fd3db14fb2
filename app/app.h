#pragma once
// The application object: owns the program's menu commands, which work
// whichever window is in front.
#include <QApplication>
#include <functional>

class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);

    // Runs handler whenever an item of the menu bar with this name is chosen.
    void _AddMenuHandler(const QString& itemName, std::function<bool()> handler);

    bool _About_Action();
    bool _FIload_Action();
    bool _FIsave_Action();
    bool _FIoff_Action();
    bool _FIoffhtml_Action();

    static constexpr int MajorVersion = 2;
    static constexpr int MinorVersion = 5;
    static constexpr int BugVersion = 0;
    static constexpr int NonReleaseVersion = 0;
    static constexpr int StageCode = 2;

private:
    void _ApplicationAddMenuHandlers();
};
