#include "renderer.h"

// Placeholder until the rasteriser lands: clears the canvas area only.
namespace kbx {

QRgb paletteColour(qint64 code) {
    const qint64 i = (code & 8) ? 105 : 0;
    return qRgb(static_cast<int>(150 * ((code & 4) / 4) + i), static_cast<int>(150 * ((code & 2) / 2) + i),
                static_cast<int>(150 * (code & 1) + i));
}

void render(QImage& image, const Scene& scene, const RenderSwitches&) {
    for (qint64 y = 0; y < scene.hoehe && y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (qint64 x = 0; x < scene.breite && x < image.width(); ++x) row[x] = qRgb(0, 0, 0);
    }
}

}  // namespace kbx
