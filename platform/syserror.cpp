#include "syserror.h"

#include <cerrno>
#include <cstring>

namespace platform {

QString fileErrorCause(int errorNumber, qsizetype files) {
    const bool several = files > 1;
    switch (errorNumber) {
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
        case EACCES:
        case EPERM:
            return QStringLiteral("Sie haben keine Berechtigung, hier zu schreiben.");
        case ENOSPC:
            return QStringLiteral("Der Datenträger ist voll.");
        case EDQUOT:
            return QStringLiteral("Der Ihnen zugeteilte Speicherplatz ist aufgebraucht.");
        case EROFS:
            return QStringLiteral("Das Dateisystem ist schreibgeschützt.");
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
        case EFBIG:
            return several ? QStringLiteral("Die Dateien würden größer, als das System erlaubt.")
                           : QStringLiteral("Die Datei würde größer, als das System erlaubt.");
        default: {
            // Ended like our own causes, so that the next sentence does not run on from it.
            QString words = QString::fromLocal8Bit(std::strerror(errorNumber)).trimmed();
            if (!words.endsWith(QLatin1Char('.'))) words += QLatin1Char('.');
            return QStringLiteral("Systemmeldung: ") + words;
        }
    }
}

}  // namespace platform
