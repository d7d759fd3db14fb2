#pragma once
// The one place that asks the user for a file. Tests install a handler that
// answers in place of the dialog.
#include <QString>
#include <functional>
#include <optional>

namespace platform {

enum class FileDialogKind { Open, Save };

// Open dialog for any file type; the chosen path, or nothing when cancelled.
std::optional<QString> getOpenFile();
// Save dialog for any file type proposing the given name; the chosen path, or nothing.
std::optional<QString> getSaveFile(const QString& proposedName);

using FileDialogHandler =
    std::function<std::optional<QString>(FileDialogKind kind, const QString& proposedName)>;
// Replaces the dialogs; an empty handler restores them.
void setFileDialogHandler(FileDialogHandler handler);

}  // namespace platform
