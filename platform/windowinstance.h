#pragma once
// Each window class has at most one open window. Naming the class (instance())
// yields it, building it first when none is open; closing releases it, and the
// next reference builds a fresh one.
#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

// A document window with close and minimise boxes but no maximise box.
inline constexpr Qt::WindowFlags kDocumentWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

template <class W, class Base = QWidget>
class SingleWindow : public Base {
public:
    // The open window, built (controls, then Event_Open, then shown) when there is none.
    static W* instance() {
        if (s_window.isNull()) {
            W* window = new W();
            window->setAttribute(Qt::WA_DeleteOnClose);
            // Stored before Open runs, so that a reference made from Open yields this window.
            s_window = window;
            static_cast<SingleWindow*>(window)->Event_Open();
            if (s_window == window) window->show();
        }
        return s_window.data();
    }

    // The open window, or nullptr; never builds one.
    static W* existing() { return s_window.data(); }

    // Window.Show: bring to the front without rebuilding; a minimised window is restored,
    // since show() alone leaves it minimised.
    void Show() {
        this->setWindowState(this->windowState() & ~Qt::WindowMinimized);
        this->show();
        this->raise();
        this->activateWindow();
    }

protected:
    using Base::Base;

    virtual void Event_Open() {}
    virtual void Event_Close() {}

    void closeEvent(QCloseEvent* event) override {
        Base::closeEvent(event);
        if (!event->isAccepted()) return;
        Event_Close();
        if (s_window == static_cast<W*>(this)) s_window.clear();
    }

private:
    static inline QPointer<W> s_window;
};

}  // namespace platform

namespace platform {

// The program's main window, for windows that place themselves beside it.
inline QPointer<QWidget>& mainWindowRef() {
    static QPointer<QWidget> window;
    return window;
}
inline QWidget* mainWindow() {
    return mainWindowRef().data();
}
inline void setMainWindow(QWidget* window) {
    mainWindowRef() = window;
}

}  // namespace platform
