#pragma once
// Error messages to the user. Tests install a handler that records them.
#include <QString>
#include <functional>

namespace platform {

// A modal warning box with the program's title.
void showError(const QString& text);

using ErrorHandler = std::function<void(const QString& text)>;
// Replaces the message box; an empty handler restores it.
void setErrorHandler(ErrorHandler handler);

}  // namespace platform
