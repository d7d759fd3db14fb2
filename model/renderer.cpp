#include "renderer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

// Rasterisation rules. Lines, dots and the wide pen are written straight into the
// RGB32 pixels: QPainter's raster engine is several times too slow for a drag over
// the largest models. All rules are deterministic, so tests can check exact pixels.
//
// - A coordinate c falls on pixel floor(c + 0.5): pixel p covers [p - 0.5, p + 0.5).
// - Dot: its rectangle's left and top are rounded that way and a fixed disc mask is
//   filled: the cells of the size x size square whose centres lie inside the inscribed
//   circle (5 x 5 and 7 x 7 lose their corners). A point at an integer position lands
//   on the mask's centre pixel.
// - Line, 1 pixel: along its major axis (|dx| >= |dy|: x) every pixel from the
//   rounded start to the rounded end gets the pixel that the exact line crosses at
//   that column (row), rounded as above. Ends are ordered first, so both directions
//   give the same pixels. The segment is clipped to the pixel rectangle in floating
//   point first, so far or huge ends cost nothing, and (for ends within 2^28 pixels)
//   clipping moves no pixel.
// - Wide pen (3 x 3): a 3 x 3 square is stamped on every pixel of the 1-pixel line.
// - Anything whose coordinates are not finite is skipped; nothing is written
//   outside the image, whatever the input.

namespace kbx {

QRgb paletteColour(qint64 code) {
    const qint64 i = (code & 8) ? 105 : 0;
    return qRgb(static_cast<int>(150 * ((code & 4) / 4) + i), static_cast<int>(150 * ((code & 2) / 2) + i),
                static_cast<int>(150 * (code & 1) + i));
}

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);

struct Pixels {
    QRgb* bits;
    qsizetype stride;  // in pixels
    int width;
    int height;

    void set(int x, int y, QRgb c) const { bits[y * stride + x] = c; }
};

// Inclusive pixel bounds a line is clipped to.
struct PixelRect {
    int x0, y0, x1, y1;
};

double pixelOf(double c) {
    return std::floor(c + 0.5);
}

bool finite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

// Rows of the disc masks: first and last cell that is set.
struct Span {
    int from, to;
};
constexpr Span kDisc5[5] = {{1, 3}, {0, 4}, {0, 4}, {0, 4}, {1, 3}};
constexpr Span kDisc7[7] = {{2, 4}, {1, 5}, {0, 6}, {0, 6}, {0, 6}, {1, 5}, {2, 4}};

template <int N>
void fillDot(const Pixels& px, double left, double top, const Span (&mask)[N], QRgb c) {
    if (!finite(left, top)) return;
    const double l = pixelOf(left);
    const double t = pixelOf(top);
    if (l < -N || t < -N || l > px.width || t > px.height) return;
    const int x0 = static_cast<int>(l);
    const int y0 = static_cast<int>(t);
    for (int r = 0; r < N; ++r) {
        const int y = y0 + r;
        if (y < 0 || y >= px.height) continue;
        const int from = std::max(0, x0 + mask[r].from);
        const int to = std::min(px.width - 1, x0 + mask[r].to);
        QRgb* row = px.bits + y * px.stride;
        for (int x = from; x <= to; ++x) row[x] = c;
    }
}

// One line along its major axis a (minor axis b), with |b2 - b1| <= |a2 - a1|.
// Calls put(a, b) for each pixel, all inside [amin, amax] x [bmin, bmax].
template <class Put>
void rasterMajor(double a1, double b1, double a2, double b2, int amin, int amax, int bmin, int bmax,
                 Put put) {
    if (a2 < a1) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    // Half scale: the difference of any two finite Doubles is then finite.
    const double hda = a2 * 0.5 - a1 * 0.5, hdb = b2 * 0.5 - b1 * 0.5;
    if (hda == 0.0) {
        const double pa = pixelOf(a1), pb = pixelOf(b1);
        if (pa >= amin && pa <= amax && pb >= bmin && pb <= bmax)
            put(static_cast<int>(pa), static_cast<int>(pb));
        return;
    }
    // Clip in floating point, in terms of a: to the pixels' outer edges along a, and
    // where the line crosses b's edges, with a wider margin there so rounding loses no
    // pixel of the rectangle (the pixels in the margin are trimmed below). Unclipped
    // ends stay exact.
    const double slope = hdb / hda;
    double lo = std::max(a1, amin - 0.5);
    double hi = std::min(a2, amax + 0.5);
    const double bLow = bmin - 1.5, bHigh = bmax + 1.5;
    if (slope > 0) {
        lo = std::max(lo, a1 + (bLow - b1) / slope);
        hi = std::min(hi, a1 + (bHigh - b1) / slope);
    } else if (slope < 0) {
        lo = std::max(lo, a1 + (bHigh - b1) / slope);
        hi = std::min(hi, a1 + (bLow - b1) / slope);
    } else if (b1 < bLow || b1 > bHigh) {
        return;
    }
    if (!(lo <= hi)) return;
    int ia1 = static_cast<int>(std::clamp(pixelOf(lo), double(amin), double(amax)));
    int ia2 = static_cast<int>(std::clamp(pixelOf(hi), double(amin), double(amax)));
    if (ia1 > ia2) return;

    // Minor coordinate in 32.32 fixed point, offset by 0.5 so the shift rounds. It is
    // anchored at the unclipped start, so clipping changes no pixel; only a start too
    // far out for that is replaced by the first column drawn.
    constexpr double kOne = 4294967296.0;
    constexpr double kFar = 268435456.0;  // 2^28: anchor and steps stay within 2^62
    const int64_t step = static_cast<int64_t>(std::llround(slope * kOne));
    double anchorA = pixelOf(a1);
    double anchorB = b1 + (anchorA - a1) * slope;
    if (!(std::abs(a1) < kFar && std::abs(anchorB) < kFar)) {
        anchorA = ia1;
        anchorB = std::clamp(b1 + (ia1 - a1) * slope, bmin - 2.0, bmax + 2.0);
    }
    int64_t fb = static_cast<int64_t>(std::floor((anchorB + 0.5) * kOne)) +
                 (ia1 - static_cast<int64_t>(anchorA)) * step;
    const auto inside = [&](int64_t f) {
        const int64_t b = f >> 32;
        return b >= bmin && b <= bmax;
    };
    // The minor coordinate is monotonic: trimming both ends leaves only inside pixels.
    while (ia1 <= ia2 && !inside(fb)) {
        ++ia1;
        fb += step;
    }
    while (ia1 <= ia2 && !inside(fb + int64_t(ia2 - ia1) * step)) --ia2;
    for (int a = ia1; a <= ia2; ++a, fb += step) put(a, static_cast<int>(fb >> 32));
}

// plot(x, y) for each pixel of the 1-pixel line, all inside r.
template <class Plot>
void rasterLine(double x1, double y1, double x2, double y2, const PixelRect& r, Plot plot) {
    if (!finite(x1, y1) || !finite(x2, y2)) return;
    if (std::abs(x2 * 0.5 - x1 * 0.5) >= std::abs(y2 * 0.5 - y1 * 0.5))
        rasterMajor(x1, y1, x2, y2, r.x0, r.x1, r.y0, r.y1, plot);
    else
        rasterMajor(y1, x1, y2, x2, r.y0, r.y1, r.x0, r.x1, [&](int a, int b) { plot(b, a); });
}

void thinLine(const Pixels& px, double x1, double y1, double x2, double y2, QRgb c) {
    const PixelRect r{0, 0, px.width - 1, px.height - 1};
    rasterLine(x1, y1, x2, y2, r, [&](int x, int y) { px.set(x, y, c); });
}

void wideLine(const Pixels& px, double x1, double y1, double x2, double y2, QRgb c) {
    // One pixel of margin: the stamps of pixels just outside reach into the image.
    const PixelRect r{-1, -1, px.width, px.height};
    rasterLine(x1, y1, x2, y2, r, [&](int x, int y) {
        for (int sy = std::max(0, y - 1); sy <= std::min(px.height - 1, y + 1); ++sy)
            for (int sx = std::max(0, x - 1); sx <= std::min(px.width - 1, x + 1); ++sx) px.set(sx, sy, c);
    });
}

struct Projector {
    const PointTable& punkt;
    const Basis& basis;

    static bool valid(qint64 n) { return n >= 0 && n <= kMaxItems; }

    // Canvas offset of point n, each sum taken from left to right.
    std::pair<double, double> offset(qint64 n) const {
        const auto& p = punkt[static_cast<size_t>(n)];
        const double u = p[1] * basis[1][1] + p[2] * basis[2][1] + p[3] * basis[3][1];
        const double v = p[1] * basis[1][2] + p[2] * basis[2][2] + p[3] * basis[3][2];
        return {u, v};
    }
};

qint64 rowCount(qint64 n) {
    return std::clamp<qint64>(n, 0, kMaxItems);
}

// Far enough from the image that the default font's glyphs cannot reach it.
constexpr double kTextReach = 1000.0;

}  // namespace

void render(QImage& image, const Scene& scene, const RenderSwitches& switches) {
    if (image.isNull() || image.depth() != 32) return;
    static const PointTable kNoPoints{};
    static const LineTable kNoLines{};
    static const Basis kNoBasis{};
    const PointTable& punkt = scene.punkt ? *scene.punkt : kNoPoints;
    const LineTable& linie = scene.linie ? *scene.linie : kNoLines;
    const Basis& basis = scene.basis ? *scene.basis : kNoBasis;
    const qint64 anzpkt = scene.punkt ? rowCount(scene.anzpkt) : 0;
    const qint64 anzlin = scene.linie ? rowCount(scene.anzlin) : 0;

    const Pixels px{reinterpret_cast<QRgb*>(image.bits()), image.bytesPerLine() / 4, image.width(),
                    image.height()};
    const Projector proj{punkt, basis};
    const double ox = static_cast<double>(scene.origx);
    const double oy = static_cast<double>(scene.origy);
    const auto canvasPos = [&](qint64 n) {
        const auto [u, v] = proj.offset(n);
        return std::pair{ox + u, oy + v};
    };

    // 1. Background, over the canvas area only.
    const int clearW = static_cast<int>(std::clamp<qint64>(scene.breite, 0, px.width));
    const int clearH = static_cast<int>(std::clamp<qint64>(scene.hoehe, 0, px.height));
    for (int y = 0; y < clearH; ++y) std::fill_n(px.bits + y * px.stride, clearW, kBlack);

    // 2. Point markers.
    if (switches.punkte) {
        for (qint64 i = 1; i <= anzpkt; ++i) {
            const auto [u, v] = proj.offset(i);
            fillDot(px, (u - 2) + ox, (v - 2) + oy, kDisc5, kWhite);
        }
    }

    // 3. Highlighted point, whatever the switch says.
    if (scene.debugpkt > 0 && Projector::valid(scene.debugpkt)) {
        const auto [u, v] = proj.offset(scene.debugpkt);
        fillDot(px, (u - 3) + ox, (v - 3) + oy, kDisc7, kGreen);
    }

    // 4. Pen path from the model origin; code 0 only moves. A point number outside
    //    the table draws nothing to or from it.
    if (switches.linien) {
        qint64 previous = 0;
        for (qint64 k = 1; k <= anzlin; ++k) {
            const qint64 j = linie[static_cast<size_t>(k)][1];
            const qint64 code = linie[static_cast<size_t>(k)][2];
            if (code != 0 && Projector::valid(previous) && Projector::valid(j)) {
                const auto [x1, y1] = canvasPos(previous);
                const auto [x2, y2] = canvasPos(j);
                thinLine(px, x1, y1, x2, y2, paletteColour(code));
            }
            previous = j;
        }
    }

    // 5. Highlighted line record with the wide pen, whatever its code and the switch.
    if (scene.debuglinie > 0 && scene.debuglinie <= kMaxItems) {
        const auto k = static_cast<size_t>(scene.debuglinie);
        const qint64 from = k > 1 ? linie[k - 1][1] : 0;
        const qint64 to = linie[k][1];
        if (Projector::valid(from) && Projector::valid(to)) {
            const auto [x1, y1] = canvasPos(from);
            const auto [x2, y2] = canvasPos(to);
            wideLine(px, x1, y1, x2, y2, kGreen);
        }
    }

    // 6. Axes, 100 pixels long before foreshortening whatever the zoom.
    if (switches.achsen) {
        const double s = 100.0 / static_cast<double>(scene.zoomfaktor);
        fillDot(px, ox - 2, oy - 2, kDisc5, kRed);
        // Text needs the GUI application's fonts; without one only the letters are left out.
        const bool canWrite = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        QPainter painter;
        static const QString kLetters[3] = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
        for (int a = 1; a <= 3; ++a) {
            const double ex = ox + basis[a][1] * s;
            const double ey = oy + basis[a][2] * s;
            thinLine(px, ox, oy, ex, ey, kRed);
            if (!canWrite || !finite(ex, ey) || ex < -kTextReach || ey < -kTextReach ||
                ex > px.width + kTextReach || ey > px.height + kTextReach)
                continue;
            if (!painter.isActive()) {
                painter.begin(&image);
                // Plain red letters like every other pixel of the picture, not blended.
                QFont font = painter.font();
                font.setStyleStrategy(QFont::NoAntialias);
                painter.setFont(font);
                painter.setPen(QColor(kRed));
            }
            // The anchor is the text's baseline-left.
            painter.drawText(QPointF(ex, ey), kLetters[a - 1]);
        }
    }
}

}  // namespace kbx
