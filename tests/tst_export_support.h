#pragma once
// What the export tests share: a stand-in for the user, files in and out, and a
// disk that fills up or a folder that takes no new file.
#include <QFile>
#include <QStringList>
#include <QtTest>
#include <array>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "tests/ordinaryfilerights.h"

// The file's bytes, or "<missing>".
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Stands in for the user: answers the save dialog and keeps what the program
// proposed there and the messages it showed.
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

// While it lives, no file of this process may grow beyond `bytes`, as under
// "ulimit -f". A write past it raises SIGXFSZ, which ends a process that has not
// set it aside: the test keeps the program's own disposition.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &m_old) != 0) qFatal("getrlimit failed");
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) qFatal("setrlimit failed");
    }
    ~FileSizeLimit() {
        // The soft limit may go back up as far as the hard limit, which stayed.
        if (setrlimit(RLIMIT_FSIZE, &m_old) != 0) qFatal("restoring the file size limit failed");
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};
