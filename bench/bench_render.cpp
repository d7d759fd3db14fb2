// Renderer benchmark for the worst case the program allows: 3000 points and 3000
// drawing line records whose segments cross the largest canvas, every switch on,
// both highlights set. Prints the median frame time of our renderer, of the same
// scene drawn with QPainter, and of the limit (the fill plus as many pixel writes
// as the segments cover, with no per-pixel logic), then the KBX parse time.
// The last line holds the two ratios.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

#include "model/kbxreader.h"
#include "model/projection.h"
#include "model/renderer.h"

namespace {

constexpr int kCanvasW = 1424;  // largest canvas: window 1600 x 900 less the controls
constexpr int kCanvasH = 865;
constexpr int kCycles = 5;
constexpr int kFramesPerBlock = 20;
constexpr int kWarmUp = 2;

struct Bench {
    kbx::PointTable punkt{};
    kbx::LineTable linie{};
    kbx::Basis basis{};
    kbx::Scene scene;
    kbx::RenderSwitches on{true, true, true};
};

// Points all round the canvas border; the pen path jumps between opposite
// points, so every segment crosses the canvas through its middle.
void buildScene(Bench& b) {
    constexpr int n = static_cast<int>(kbx::kMaxItems);
    const double hw = kCanvasW / 2.0 - 3, hh = kCanvasH / 2.0 - 3;
    for (int i = 1; i <= n; ++i) {
        const double a = 2 * std::numbers::pi * (i - 1) / n;
        const double c = std::cos(a), s = std::sin(a);
        const double r = std::min(std::abs(c) > 1e-12 ? hw / std::abs(c) : 1e300,
                                  std::abs(s) > 1e-12 ? hh / std::abs(s) : 1e300);
        b.punkt[i] = {0, r * c, r * s, 0};
    }
    for (int k = 1; k <= n; ++k) {
        const int point = (k % 2) ? (k + 1) / 2 : k / 2 + n / 2;
        b.linie[k] = {0, point, k % 15 + 1};
    }
    // Seen from above: model x to the right, model y up, one pixel per unit.
    b.basis = kbx::computeBasis(std::numbers::pi / 2, 0.0, 1);
    b.scene.punkt = &b.punkt;
    b.scene.anzpkt = n;
    b.scene.linie = &b.linie;
    b.scene.anzlin = n;
    b.scene.basis = &b.basis;
    b.scene.origx = kCanvasW / 2;
    b.scene.origy = kCanvasH / 2;
    b.scene.zoomfaktor = 1;
    b.scene.breite = kCanvasW;
    b.scene.hoehe = kCanvasH;
    b.scene.debugpkt = 1;
    b.scene.debuglinie = 2;
}

QPointF canvasPos(const Bench& b, qint64 n) {
    const auto& p = b.punkt[static_cast<size_t>(n)];
    const double u = p[1] * b.basis[1][1] + p[2] * b.basis[2][1] + p[3] * b.basis[3][1];
    const double v = p[1] * b.basis[1][2] + p[2] * b.basis[2][2] + p[3] * b.basis[3][2];
    return {static_cast<double>(b.scene.origx) + u, static_cast<double>(b.scene.origy) + v};
}

// The same scene drawn the usual way, aliased, one QPainter call per shape.
void renderWithQPainter(QImage& image, const Bench& b) {
    const kbx::Scene& sc = b.scene;
    QPainter p(&image);
    QFont font = p.font();
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.fillRect(QRectF(0, 0, sc.breite, sc.hoehe), Qt::black);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (qint64 i = 1; i <= sc.anzpkt; ++i) {
        const QPointF c = canvasPos(b, i);
        p.drawEllipse(QRectF(c.x() - 2, c.y() - 2, 5, 5));
    }
    p.setBrush(Qt::green);
    const QPointF hp = canvasPos(b, sc.debugpkt);
    p.drawEllipse(QRectF(hp.x() - 3, hp.y() - 3, 7, 7));
    p.setBrush(Qt::NoBrush);
    qint64 previous = 0;
    for (qint64 k = 1; k <= sc.anzlin; ++k) {
        const qint64 j = b.linie[k][1];
        if (b.linie[k][2] != 0) {
            p.setPen(QPen(QColor(kbx::paletteColour(b.linie[k][2])), 1));
            p.drawLine(canvasPos(b, previous), canvasPos(b, j));
        }
        previous = j;
    }
    p.setPen(QPen(Qt::green, 3));
    p.drawLine(canvasPos(b, b.linie[sc.debuglinie - 1][1]), canvasPos(b, b.linie[sc.debuglinie][1]));
    const double s = 100.0 / static_cast<double>(sc.zoomfaktor);
    const QPointF o(sc.origx, sc.origy);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawEllipse(QRectF(sc.origx - 2, sc.origy - 2, 5, 5));
    p.setPen(QPen(Qt::red, 1));
    const char* letters[] = {"x", "y", "z"};
    for (int a = 1; a <= 3; ++a) {
        const QPointF end = o + QPointF(b.basis[a][1] * s, b.basis[a][2] * s);
        p.drawLine(o, end);
        p.drawText(end, QString::fromLatin1(letters[a - 1]));
    }
}

// The limit's pixel writes for one segment: as many pixels as the segment covers,
// written along its major axis with a constant stride (a run along a row for a flat
// segment, down a column for a steep one). That reaches the rows a line reaches and
// has no per-pixel logic at all.
struct Walk {
    qsizetype start;
    qsizetype stride;
    int count;
};

std::vector<Walk> segmentWalks(const Bench& b, qsizetype rowStride) {
    std::vector<Walk> walks;
    const auto pixel = [](double c) { return static_cast<int>(std::floor(c + 0.5)); };
    qint64 previous = 0;
    for (qint64 k = 1; k <= b.scene.anzlin; ++k) {
        const qint64 j = b.linie[k][1];
        if (b.linie[k][2] != 0) {
            const QPointF p1 = canvasPos(b, previous), p2 = canvasPos(b, j);
            const int x1 = pixel(p1.x()), y1 = pixel(p1.y()), x2 = pixel(p2.x()), y2 = pixel(p2.y());
            const bool flat = std::abs(x2 - x1) >= std::abs(y2 - y1);
            const int count = (flat ? std::abs(x2 - x1) : std::abs(y2 - y1)) + 1;
            walks.push_back({std::min(y1, y2) * rowStride + std::min(x1, x2), flat ? 1 : rowStride, count});
        }
        previous = j;
    }
    return walks;
}

void renderLimit(QImage& image, const Bench& b, const std::vector<Walk>& walks) {
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    for (qint64 y = 0; y < b.scene.hoehe; ++y) std::fill_n(bits + y * stride, b.scene.breite, qRgb(0, 0, 0));
    for (const Walk& w : walks) {
        QRgb* p = bits + w.start;
        for (int i = 0; i < w.count; ++i, p += w.stride) *p = qRgb(150, 150, 150);
    }
}

double millis(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QByteArray kbxText(const Bench& b) {
    QByteArray text = "# benchmark model\n";
    text += QByteArray::number(b.scene.anzpkt) + '\n';
    for (qint64 i = 1; i <= b.scene.anzpkt; ++i)
        text += QByteArray::number(b.punkt[i][1], 'g', 17) + ' ' +
                QByteArray::number(b.punkt[i][2], 'g', 17) + ' ' +
                QByteArray::number(b.punkt[i][3], 'g', 17) + '\n';
    text += QByteArray::number(b.scene.anzlin) + '\n';
    for (qint64 k = 1; k <= b.scene.anzlin; ++k)
        text += QByteArray::number(b.linie[k][1]) + ' ' + QByteArray::number(b.linie[k][2]) + '\n';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    Bench b;
    buildScene(b);
    QImage ours(2000, 1000, QImage::Format_RGB32);
    QImage reference(2000, 1000, QImage::Format_RGB32);
    QImage limit(2000, 1000, QImage::Format_RGB32);
    const std::vector<Walk> walks = segmentWalks(b, limit.bytesPerLine() / 4);
    qint64 covered = 0;
    for (const Walk& w : walks) covered += w.count;

    // Cycles of blocks: a block draws one way several frames in a row (the first
    // ones untimed, to warm the caches); cycling spreads changes in the machine's load.
    std::vector<double> tOurs, tReference, tLimit;
    const auto block = [](std::vector<double>& times, const std::function<void()>& frame) {
        for (int i = 0; i < kWarmUp + kFramesPerBlock; ++i) {
            const double t = millis(frame);
            if (i >= kWarmUp) times.push_back(t);
        }
    };
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        block(tOurs, [&] { kbx::render(ours, b.scene, b.on); });
        block(tReference, [&] { renderWithQPainter(reference, b); });
        block(tLimit, [&] { renderLimit(limit, b, walks); });
    }
    const double mOurs = median(tOurs), mReference = median(tReference), mLimit = median(tLimit);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.kbx"));
    QFile out(path);
    if (!dir.isValid() || !out.open(QIODevice::WriteOnly) || out.write(kbxText(b)) < 0) {
        std::fprintf(stderr, "kbx-bench: cannot write %s\n", qPrintable(path));
        return 1;
    }
    out.close();
    std::vector<double> tParse;
    for (int i = 0; i < 21; ++i) {
        QFile in(path);
        bool ok = false;
        tParse.push_back(millis([&] {
            ok = in.open(QIODevice::ReadOnly);
            const kbx::KbxResult result = kbx::parseKbx(in);
            ok = ok && result.model && result.model->points.size() == 3000 &&
                 result.model->records.size() == 3000;
        }));
        if (!ok) {
            std::fprintf(stderr, "kbx-bench: the benchmark model was not read back\n");
            return 1;
        }
    }

    std::printf(
        "scene: %d x %d canvas, 3000 points, 3000 drawing records (%lld segment pixels), "
        "all switches on, both highlights\n",
        kCanvasW, kCanvasH, static_cast<long long>(covered));
    std::printf("median of %zu frames each:\n", tOurs.size());
    std::printf("  render    %8.3f ms\n", mOurs);
    std::printf("  qpainter  %8.3f ms\n", mReference);
    std::printf("  limit     %8.3f ms\n", mLimit);
    std::printf("parse of a 3000-point, 3000-record KBX file (median of %zu): %.3f ms\n", tParse.size(),
                median(tParse));
    std::printf("render/limit=%.3f render/qpainter=%.3f\n", mOurs / mLimit, mOurs / mReference);
    return 0;
}
