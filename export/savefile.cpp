#include "savefile.h"

#include <QFileInfo>
#include <QSaveFile>

#include "platform/messages.h"

namespace kbx {

namespace {

void reportFailure(const QString& path, const QSaveFile& file, const QString& reason) {
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) name = path;
    QString text = QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.\n\n%2").arg(name, reason);
    // The system's own words tell why (no rights, disk full, a folder of that name).
    if (file.error() != QFileDevice::NoError && !file.errorString().isEmpty())
        text += QStringLiteral("\n(%1)").arg(file.errorString());
    platform::showError(text);
}

QString notCreated() {
    return QStringLiteral("Sie lässt sich an diesem Ort nicht anlegen.");
}
QString notWritten() {
    return QStringLiteral(
        "Beim Schreiben trat ein Fehler auf; eine vorhandene Datei dieses Namens bleibt "
        "unverändert.");
}

}  // namespace

bool saveFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reportFailure(path, file, notCreated());
        return false;
    }
    if (!write(file)) {
        reportFailure(path, file, notWritten());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reportFailure(path, file, notWritten());
        return false;
    }
    return true;
}

bool saveFile(const QString& path, const QByteArray& bytes) {
    return saveFile(path, [&bytes](QIODevice& out) { return out.write(bytes) == bytes.size(); });
}

}  // namespace kbx
