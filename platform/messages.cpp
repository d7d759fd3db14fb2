/*
 * Shows an error text in a warning box over the active window, or, when a handler is installed,
 * passes it only to that handler.
 */
#include "messages.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {

ErrorHandler& handler() {
    static ErrorHandler h;
    return h;
}

}  // namespace

void showError(const QString& text) {
    if (handler()) {
        handler()(text);
        return;
    }
    QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("KBX-Viewer"), text);
}

void setErrorHandler(ErrorHandler h) {
    handler() = std::move(h);
}

}  // namespace platform
