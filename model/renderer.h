#pragma once
// Draws a model and view into the drawing buffer. Knows nothing of widgets.
#include <QImage>

#include "model/tables.h"

namespace kbx {

// The main window's "Punkte", "Linien" and "Achsen" boxes, as they start.
struct RenderSwitches {
    bool punkte = false;
    bool linien = true;
    bool achsen = true;
};

// Everything a picture depends on; the tables are read in place.
struct Scene {
    const PointTable* punkt = nullptr;
    qint64 anzpkt = 0;
    const LineTable* linie = nullptr;
    qint64 anzlin = 0;
    const Basis* basis = nullptr;
    qint64 origx = 0;
    qint64 origy = 0;
    qint64 zoomfaktor = 1;
    qint64 breite = 0;
    qint64 hoehe = 0;
    qint64 debugpkt = 0;
    qint64 debuglinie = 0;
};

// Screen colour of a drawing colour code (low four bits; code 0 is a pen move, not a colour).
QRgb paletteColour(qint64 code);

// Renders the scene into image (Format_RGB32). Only the top-left breite x hoehe
// area is cleared; nothing is written outside the image.
void render(QImage& image, const Scene& scene, const RenderSwitches& switches);

}  // namespace kbx
