/*
 * Cuts the canvas's top-left breite x hoehe pixels from the drawing buffer; with no buffer, gives
 * a black picture of that size instead.
 */
#include "picture.h"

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
