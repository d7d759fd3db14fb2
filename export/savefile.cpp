#include "savefile.h"

#include <QFileInfo>
#include <QSaveFile>

#include "platform/messages.h"

namespace kbx {

namespace {

void reportFailure(const QString& path, const QSaveFile& file) {
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) name = path;
    QString reason;
    switch (file.error()) {
        case QFileDevice::NoError:
            reason = QStringLiteral("Die Daten ließen sich nicht umwandeln.");
            break;
        case QFileDevice::OpenError:
            reason = QStringLiteral("Sie lässt sich in diesem Ordner nicht anlegen.");
            break;
        default:
            reason = QStringLiteral("Beim Schreiben trat ein Fehler auf; eine vorhandene Datei dieses "
                                    "Namens bleibt unverändert.");
            break;
    }
    QString text = QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.\n\n%2").arg(name, reason);
    if (file.error() != QFileDevice::NoError && !file.errorString().isEmpty())
        text += QStringLiteral("\n(%1)").arg(file.errorString());
    platform::showError(text);
}

}  // namespace

bool saveFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reportFailure(path, file);
        return false;
    }
    if (!write(file)) {
        reportFailure(path, file);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reportFailure(path, file);
        return false;
    }
    return true;
}

bool saveFile(const QString& path, const QByteArray& bytes) {
    return saveFile(path, [&bytes](QIODevice& out) { return out.write(bytes) == bytes.size(); });
}

}  // namespace kbx
