#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kbx {

// What kept a file from being written.
struct SaveFailure {
    QString path;
    // The system's error number, platform::kNotRegularFile, or 0 when the system gave none.
    int error = 0;
    // An existing file was written in place (its folder takes no new file) and may
    // now be incomplete; otherwise an existing file of that name is as it was.
    bool maybeIncomplete = false;

    // The German cause, for one file or for several that failed alike.
    QString cause(qsizetype files = 1) const;
};

// Writes a file through a temporary copy that replaces the file only when every
// byte went out, so a failure leaves an existing file as it was. Only where the
// folder takes no new file is an existing file the user may write written in
// place. A target that exists but is no regular file (a folder, FIFO, socket or
// device, links followed) is refused before anything is opened. Shows nothing:
// the caller tells the user. Nothing on success.
std::optional<SaveFailure> saveFile(const QString& path, const std::function<bool(QIODevice&)>& write);
std::optional<SaveFailure> saveFile(const QString& path, const QByteArray& bytes);

// "Die Datei „x“ kann nicht geschrieben werden." with the cause and what became
// of an existing file; for several names that failed alike, "Die Dateien „x“ und
// „y“ können nicht geschrieben werden." and so on.
QString failureMessage(const SaveFailure& failure);
QString failureMessage(const QStringList& names, const SaveFailure& failure);

// "„A“", "„A“ und „B“", "„A“, „B“ und „C“".
QString quotedList(const QStringList& names);

}  // namespace kbx
