/*
 * Builds the German text shown after a save that failed or only partly succeeded. The one-failure
 * form reduces the path to its file name and hands it to the list form. The list form picks a
 * sentence from inPlace on what became of an existing file, then one of three heads: not written
 * (cause plus that sentence), written but the folder not synced (cause plus a power-cut warning),
 * or written. A note on a leftover file comes last. Wording is plural only when more than one name
 * is given.
 */
#include <QFileInfo>

#include "platform/syserror.h"
#include "savefile.h"

// What the user is told of a save that failed or left something behind.
namespace kbx {

// Delegates entirely to the platform's text for the error number, passing the count of files
// through unchanged.
QString SaveFailure::cause(qsizetype files) const {
    return platform::fileErrorCause(error, files);
}

QString failureMessage(const SaveFailure& failure) {
    QString name = QFileInfo(failure.path).fileName();
    // For a path ending in a separator, such as "/tmp/out/", fileName() is empty, so the whole
    // path is shown instead of an empty pair of quotes.
    if (name.isEmpty()) name = failure.path;
    return failureMessage(QStringList{name}, failure);
}

QString failureMessage(const QStringList& names, const SaveFailure& failure) {
    // An empty list counts as one name here: the wording stays singular, and quotedList gives an
    // empty string for it.
    const bool several = names.size() > 1;
    QString consequence;
    // consequence is used only in the not-saved branch below, and each InPlace value sets it.
    switch (failure.inPlace) {
        case SaveFailure::InPlace::No:
            consequence = several ? QStringLiteral("Vorhandene Dateien dieser Namen bleiben unverändert.")
                                  : QStringLiteral("Eine vorhandene Datei dieses Namens bleibt unverändert.");
            break;
        case SaveFailure::InPlace::FolderKeepsEntries:
            consequence = several
                              ? QStringLiteral(
                                    "Da sich in diesem Ordner keine Datei entfernen oder umbenennen lässt, "
                                    "wurden die vorhandenen Dateien direkt überschrieben; sie sind jetzt "
                                    "möglicherweise unvollständig.")
                              : QStringLiteral(
                                    "Da sich in diesem Ordner keine Datei entfernen oder umbenennen lässt, "
                                    "wurde die vorhandene Datei direkt überschrieben; sie ist jetzt "
                                    "möglicherweise unvollständig.");
            break;
        case SaveFailure::InPlace::KeepsOwnerAndNames:
            consequence =
                several ? QStringLiteral(
                              "Damit die vorhandenen Dateien ihre Besitzer, ihre Rechte, ihre Attribute "
                              "und alle ihre Namen behalten, wurden sie direkt überschrieben; sie sind "
                              "jetzt möglicherweise unvollständig.")
                        : QStringLiteral(
                              "Damit die vorhandene Datei ihren Besitzer, ihre Rechte, ihre Attribute und "
                              "alle ihre Namen behält, wurde sie direkt überschrieben; sie ist jetzt "
                              "möglicherweise unvollständig.");
            break;
        case SaveFailure::InPlace::FolderTakesNoFile:
            consequence = several
                              ? QStringLiteral(
                                    "Da sich in diesem Ordner keine neue Datei anlegen lässt, wurden die "
                                    "vorhandenen Dateien direkt überschrieben; sie sind jetzt möglicherweise "
                                    "unvollständig.")
                              : QStringLiteral(
                                    "Da sich in diesem Ordner keine neue Datei anlegen lässt, wurde die "
                                    "vorhandene Datei direkt überschrieben; sie ist jetzt möglicherweise "
                                    "unvollständig.");
            break;
        case SaveFailure::InPlace::CannotBeReplaced:
            consequence =
                several ? QStringLiteral(
                              "Da das System die vorhandenen Dateien nicht durch neue ersetzen lässt, "
                              "wurden sie direkt überschrieben; sie sind jetzt möglicherweise "
                              "unvollständig.")
                        : QStringLiteral(
                              "Da das System die vorhandene Datei nicht durch eine neue ersetzen lässt, "
                              "wurde sie direkt überschrieben; sie ist jetzt möglicherweise "
                              "unvollständig.");
            break;
    }
    QString text;
    // saved with a nonzero error is the case of a folder that could not be synced; saved with
    // error 0 gives the bare success sentence.
    if (!failure.saved) {
        const QString which = several ? QStringLiteral("Die Dateien %1 können nicht geschrieben werden.")
                                      : QStringLiteral("Die Datei %1 kann nicht geschrieben werden.");
        // Example: {"a.kbx", "b.kbx"} not saved gives "Die Dateien „a.kbx“ und „b.kbx“ können
        // nicht geschrieben werden.", a blank line, the cause for 2 files, a space, then the
        // plural consequence.
        text = which.arg(quotedList(names)) + QStringLiteral("\n\n") + failure.cause(names.size()) +
               QLatin1Char(' ') + consequence;
    } else if (failure.error != 0) {
        const QString which =
            several ? QStringLiteral(
                          "Die Dateien %1 wurden gespeichert, doch das System konnte ihren Ordner nicht auf "
                          "den Datenträger schreiben.")
                    : QStringLiteral(
                          "Die Datei %1 wurde gespeichert, doch das System konnte ihren Ordner nicht auf den "
                          "Datenträger schreiben.");
        const QString lost =
            several ? QStringLiteral(
                          "Nach einem Stromausfall können sie daher fehlen oder ihren vorigen Inhalt haben.")
                    : QStringLiteral(
                          "Nach einem Stromausfall kann sie daher fehlen oder ihren vorigen Inhalt haben.");
        text = which.arg(quotedList(names)) + QStringLiteral("\n\n") + failure.cause(names.size()) +
               QLatin1Char(' ') + lost;
    } else {
        text = (several ? QStringLiteral("Die Dateien %1 wurden gespeichert.")
                        : QStringLiteral("Die Datei %1 wurde gespeichert."))
                   .arg(quotedList(names));
    }
    // After a cause paragraph the leftover sentence follows on with a space; after the bare
    // success sentence it starts its own paragraph.
    if (!failure.leftBehind.isEmpty())
        text += (failure.saved && failure.error == 0 ? QStringLiteral("\n\n") : QStringLiteral(" ")) +
                QStringLiteral("Die dabei angelegte Datei „%1“ ließ sich nicht wieder entfernen.")
                    .arg(failure.leftBehind);
    return text;
}

QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) quoted.append(QStringLiteral("„%1“").arg(name));
    // Checked after the loop, so takeLast below never runs on an empty list.
    if (quoted.isEmpty()) return {};
    const QString last = quoted.takeLast();
    // One name comes back alone; otherwise all but the last are joined with ", " and the last is
    // joined with " und ".
    return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last;
}

}  // namespace kbx
