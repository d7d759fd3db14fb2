/*
 * Turns an error number into a German sentence saying why a file could not be written. The three
 * negative causes from the header, 0 and a set of errno values each get fixed wording. Where the
 * grammar depends on the number of files, the files count chooses the singular or the plural
 * sentence. Any other number falls back to the system's own text for it, with a prefix that marks
 * it as such. Callers pass the count of files that failed alike, so one sentence can cover all of
 * them.
 */
#include "syserror.h"

#include <cerrno>
#include <cstring>

namespace platform {

// Only a count above 1 picks the plural, so 0 and negative counts get the singular. For example,
// files = 1 gives "Das ist keine gewöhnliche Datei." and files = 3 gives "Das sind keine
// gewöhnlichen Dateien."
QString fileErrorCause(int errorNumber, qsizetype files) {
    const bool several = files > 1;
    switch (errorNumber) {
        // 0 means the system gave no number, so the sentence names no cause and only says that
        // writing failed.
        case 0:
            return QStringLiteral("Beim Schreiben trat ein Fehler auf.");
        case kNotRegularFile:
            // As the reader says it.
            return several ? QStringLiteral("Das sind keine gewöhnlichen Dateien.")
                           : QStringLiteral("Das ist keine gewöhnliche Datei.");
        case kChangedMeanwhile:
            return several ? QStringLiteral(
                                 "Die Dateien wurden während des Speicherns von anderer Seite verändert.")
                           : QStringLiteral(
                                 "Die Datei wurde während des Speicherns von anderer Seite verändert.");
        case kLinkNotFollowed:
            return several ? QStringLiteral(
                                 "Das System folgt den symbolischen Verknüpfungen unter diesen Namen nicht.")
                           : QStringLiteral(
                                 "Das System folgt der symbolischen Verknüpfung unter diesem Namen nicht.");
        // Both permission errors share one sentence. It speaks of the place rather than the files,
        // so it needs no plural form.
        case EACCES:
        case EPERM:
            return QStringLiteral("Sie haben keine Berechtigung, hier zu schreiben.");
        case ENOSPC:
            return QStringLiteral("Der Datenträger ist voll.");
        case EDQUOT:
            return QStringLiteral("Der Ihnen zugeteilte Speicherplatz ist aufgebraucht.");
        case EROFS:
            return QStringLiteral("Das Dateisystem ist schreibgeschützt.");
        // A missing folder along the path and a path component that is no folder are both reported
        // as a missing folder.
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("Der Ordner existiert nicht.");
        case EISDIR:
            return several ? QStringLiteral("Unter diesen Namen gibt es bereits Ordner.")
                           : QStringLiteral("Unter diesem Namen gibt es bereits einen Ordner.");
        case ELOOP:
            return several ? QStringLiteral(
                                 "Die Namen führen über symbolische Verknüpfungen im Kreis oder über zu "
                                 "viele davon.")
                           : QStringLiteral(
                                 "Der Name führt über symbolische Verknüpfungen im Kreis oder über zu viele "
                                 "davon.");
        case ENAMETOOLONG:
            return several ? QStringLiteral("Die Namen sind zu lang.")
                           : QStringLiteral("Der Name ist zu lang.");
        case EIO:
            return QStringLiteral("Der Datenträger meldet einen Fehler beim Lesen oder Schreiben.");
        case ETXTBSY:
            return several ? QStringLiteral("Die Dateien sind Programme, die gerade laufen.")
                           : QStringLiteral("Die Datei ist ein Programm, das gerade läuft.");
        // The sentence asks the user to retry later, because another program is holding the file
        // for now.
        case EAGAIN:
            return several
                       ? QStringLiteral(
                             "Ein anderes Programm hält die Dateien gerade fest; versuchen Sie es später "
                             "noch "
                             "einmal.")
                       : QStringLiteral(
                             "Ein anderes Programm hält die Datei gerade fest; versuchen Sie es später noch "
                             "einmal.");
        case EBUSY:
            return several ? QStringLiteral("Das System benutzt die Dateien gerade selbst.")
                           : QStringLiteral("Das System benutzt die Datei gerade selbst.");
        case ENXIO:
            return several ? QStringLiteral("Die Geräte zu diesen Dateien sind nicht vorhanden.")
                           : QStringLiteral("Das Gerät zu dieser Datei ist nicht vorhanden.");
        case EMFILE:
            return QStringLiteral("Das Programm hat zu viele Dateien gleichzeitig geöffnet.");
        case ENFILE:
            return QStringLiteral("Im System sind zu viele Dateien gleichzeitig geöffnet.");
        // EXDEV arises when a move would cross file systems, so the sentence speaks of moving the
        // file rather than writing it.
        case EXDEV:
            return several ? QStringLiteral(
                                 "Das System kann die Dateien nicht in ein anderes Dateisystem verschieben.")
                           : QStringLiteral(
                                 "Das System kann die Datei nicht in ein anderes Dateisystem verschieben.");
        case ESTALE:
            return several ? QStringLiteral(
                                 "Die Verbindung zu den Dateien auf dem Netzlaufwerk ist nicht mehr gültig.")
                           : QStringLiteral(
                                 "Die Verbindung zur Datei auf dem Netzlaufwerk ist nicht mehr gültig.");
        // Causes that concern the system or the drive rather than the files keep one wording for
        // any count.
        case ENOMEM:
            return QStringLiteral("Dem System fehlt der Arbeitsspeicher dafür.");
        case ETIMEDOUT:
            return QStringLiteral("Das Netzlaufwerk antwortet nicht.");
        case EOPNOTSUPP:
            return QStringLiteral("Das Dateisystem unterstützt diesen Vorgang nicht.");
        // With SIGXFSZ ignored at startup, a write past the size limit ends here instead of ending
        // the process.
        case EFBIG:
            return several ? QStringLiteral("Die Dateien würden größer, als das System erlaubt.")
                           : QStringLiteral("Die Datei würde größer, als das System erlaubt.");
        // fromLocal8Bit reads strerror's text in the locale's encoding. trimmed drops surrounding
        // blanks, so the appended dot sits right after the last word.
        default: {
            // Ended like our own causes, so that the next sentence does not run on from it.
            QString words = QString::fromLocal8Bit(std::strerror(errorNumber)).trimmed();
            // A text that already ends with a dot keeps it, so "X." stays "X." and never becomes
            // "X..".
            if (!words.endsWith(QLatin1Char('.'))) words += QLatin1Char('.');
            // The prefix tells the reader that the words are the system's and not the program's.
            return QStringLiteral("Systemmeldung: ") + words;
        }
    }
}

}  // namespace platform
