#include "picture.h"

#include "export/module1export.h"
#include "export/savefile.h"
#include "model/module1.h"
#include "platform/filedialogs.h"

namespace kbx {

QImage canvasPicture(const QImage& buffer, qint64 breite, qint64 hoehe) {
    const QRect canvas(0, 0, static_cast<int>(breite), static_cast<int>(hoehe));
    if (buffer.isNull()) {
        QImage empty(canvas.size(), QImage::Format_RGB32);
        empty.fill(Qt::black);
        return empty;
    }
    return buffer.copy(canvas);
}

}  // namespace kbx

namespace Module1 {

void savepic() {
    zeichnen();
    const QImage picture = kbx::canvasPicture(zebild, breite, hoehe);
    const std::optional<QString> chosen = platform::getSaveFile(QStringLiteral("bild"));
    if (!chosen || chosen->isEmpty()) return;
    // PNG whatever the name says: the name is used exactly as chosen.
    kbx::saveFile(*chosen, [&picture](QIODevice& out) { return picture.save(&out, "PNG"); });
}

}  // namespace Module1
