#pragma once
#include <QImage>

namespace kbx {

// The part of the drawing buffer the canvas shows: its top-left breite x hoehe
// pixels at natural size.
QImage canvasPicture(const QImage& buffer, qint64 breite, qint64 hoehe);

}  // namespace kbx
