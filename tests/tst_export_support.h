#pragma once
// Stands in for the user in the export tests: answers the save dialog and keeps
// what the program proposed there and the messages it showed.
#include <QStringList>
#include <optional>

#include "platform/filedialogs.h"
#include "platform/messages.h"

class ExportUser {
public:
    ExportUser() {
        platform::setErrorHandler([this](const QString& text) { errors.append(text); });
    }
    ~ExportUser() {
        platform::setFileDialogHandler({});
        platform::setErrorHandler({});
    }
    ExportUser(const ExportUser&) = delete;
    ExportUser& operator=(const ExportUser&) = delete;

    // Every save dialog from now on is answered with answer (nothing: cancelled);
    // onAsked runs inside the dialog, while the export waits for it.
    void answerSaveDialog(std::optional<QString> answer, std::function<void()> onAsked = {}) {
        platform::setFileDialogHandler(
            [this, answer, onAsked](platform::FileDialogKind kind, const QString& proposedName) {
                if (kind != platform::FileDialogKind::Save) return std::optional<QString>();
                proposed.append(proposedName);
                if (onAsked) onAsked();
                return answer;
            });
    }

    QStringList proposed;
    QStringList errors;
};
