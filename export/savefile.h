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
    // Why an existing file was written in place, if it was; it may then be
    // incomplete. Otherwise an existing file of that name is as it was.
    enum class InPlace {
        No,
        FolderTakesNoFile,   // no temporary copy can be made beside it
        KeepsOwnerAndNames,  // a copy could not take its owner, group or mode, or it has more names
    };
    InPlace inPlace = InPlace::No;

    bool maybeIncomplete() const { return inPlace != InPlace::No; }

    // The German cause, for one file or for several that failed alike.
    QString cause(qsizetype files = 1) const;
};

// Writes the file that the system opens for path: the name is resolved once, by
// the system (links, "..", a link to a file not there yet), and a name the system
// refuses to resolve is refused. A target that is no regular file (a folder,
// FIFO, socket or device) is refused before anything is opened.
// An existing file is replaced through a temporary copy that takes its owner,
// group and mode and replaces it only when every byte went out, so a failure
// leaves it as it was. Where that cannot keep the file as it is (the folder takes
// no new file, the copy cannot take the owner, group or mode, the file has more
// than one name), a file the user may write is written in place.
// Shows nothing: the caller tells the user. Nothing on success.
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
