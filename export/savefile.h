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
    // Why an existing file was written in place, if it was and a write then
    // failed; it may then be incomplete. Otherwise an existing file of that name is
    // as it was.
    enum class InPlace {
        No,
        FolderTakesNoFile,   // no copy can be made beside it
        FolderKeepsEntries,  // a copy made beside it could not go again (an append-only folder)
        KeepsOwnerAndNames,  // a copy could not take its owner, group, mode or attributes, or it has more
                             // names
        CannotBeReplaced,    // the system refused to put a copy in its place (a file mounted on its own)
    };
    InPlace inPlace = InPlace::No;
    // The new bytes are in the file all the same: only what `error` and
    // `leftBehind` tell went wrong (error: its folder could not be synced, so a
    // power cut may still take the new name back).
    bool saved = false;
    // A file the save made beside it and could not remove again, by its name.
    QString leftBehind;

    bool maybeIncomplete() const { return inPlace != InPlace::No; }

    // The German cause, for one file or for several that failed alike.
    QString cause(qsizetype files = 1) const;
};

// Points of a save at which a test may look at it, or act as another process
// could at that moment; what fd is, each says.
enum class SaveStep {
    Resolved,        // the system has answered for the name; nothing is located yet (fd -1)
    Located,         // the save has looked at what the name leads to; an existing file is opened next,
                     // a new one made (fd -1)
    Writing,         // the file that takes the bytes (a new file, a copy, or an existing file written in
                     // place) is open; nothing is written yet (fd: that file)
    Naming,          // a new file: its name was found free once more; the file takes it next (fd: the
                     // file, complete but without a name; -1 where it is made under its name)
    Replacing,       // the copy is complete; the old file is looked at a last time and replaced next
                     // (fd: the copy)
    WrittenInPlace,  // an existing file holds the new bytes; a set-ID bit the write cleared is not set
                     // again yet (fd: the file)
    Placed,          // a new file or a copy holds the new bytes under the chosen name; its folder is
                     // synced next (fd: the file)
};
void setSaveObserverForTests(std::function<void(SaveStep step, int fd)> observer);

// Writes the file that the system opens for path. The name is resolved once, by
// the system's rules (links, "..", a link to a file not there yet), and kept in
// the system's own bytes; a name the system refuses to resolve is refused, and so
// is a target that is no regular file (a folder, FIFO, socket or device). From
// there every step works from the file's folder, opened once, and follows no link.
// The bytes are made first, and nothing is begun that the process's file size
// limit would stop. A new file is written without a name and takes its name only
// when complete. An existing file is written only if the system lets this user
// write it (in a shared sticky folder not another user's). It is replaced by a
// copy that takes everything of it but its bytes (owner, group, mode with its
// set-ID bits, extended attributes and ACL, inode flags and quota project), is
// written without a name too, and takes its place only when every byte is on the
// disk and the file is still as it was when opened, so a failure, a stop or a
// change by someone else leaves it as it was. Where no copy can do that (the file
// has more names, the copy cannot take all of it, the folder takes no new file or
// lets none go, the system refuses to put a copy in its place), it is written in
// place, only while it is as it was, with room for the new bytes reserved first,
// so a full disk leaves it as it was too. Where the system makes or names no file
// without a name, new files and copies have names from the start and are removed
// again on failure. A new name is synced into its folder before the save counts
// as done. Shows nothing: the caller tells the user. Nothing on success.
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
