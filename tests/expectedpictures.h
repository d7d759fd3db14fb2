#pragma once
// Pictures a test expects on the canvas, drawn by the pure renderer from what the test
// itself states: the model's points and line records, the view and the highlights; and
// what the window tests need to hold the canvas against them.
#include <QImage>
#include <QString>
#include <QtTest>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "app/winhaupt.h"
#include "model/renderer.h"

inline QString fixture(const char* name) {
    return QStringLiteral(KBX_FIXTURES_DIR "/") + QLatin1String(name);
}

// A model as its file states it: points (x, y, z) and line records (point number, colour code).
struct Model {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<qint64, 2>> lines;
};

// fixtures/square.kbx, fixtures/triangle.kbx and fixtures/one_point.kbx, written out again here.
inline const Model kSquare{{{5, 5, 0}, {-5, 5, 0}, {-5, -5, 0}, {5, -5, 0}},
                           {{1, 0}, {2, 2}, {3, 2}, {4, 2}, {1, 2}}};
inline const Model kTriangle{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0}, {2, 15}, {3, 4}, {1, 12}}};
inline const Model kOnePoint{{{0, 0, 1}}, {{1, 15}}};
inline const Model kNoModel{};

// The view the canvas is expected to show the model in.
struct View {
    double angle1 = 0.3925;  // the start angles
    double angle3 = -0.785;
    qint64 zoom = 10;
    qint64 origx = 200;
    qint64 origy = 200;
    kbx::RenderSwitches boxes{false, true, true};  // "Punkte", "Linien", "Achsen" as they start
    int width = 400;                               // the canvas at the window's first size
    int height = 400;
};

// The inspector's highlights: a point number and a line record number, 0 for none.
struct Highlights {
    qint64 point = 0;
    qint64 line = 0;
};

// The projection basis worked out from the view's angles: the model turned by angle3 about
// its z axis, seen from angle1 above its x-y plane, zoom pixels a unit. The products are
// grouped as the view groups them, so that the expected pixels match to the last bit.
inline kbx::Basis viewBasis(double angle1, double angle3, qint64 zoom) {
    const double z = static_cast<double>(zoom);
    const double t = (-std::sin(angle1)) * z;
    kbx::Basis b{};
    b[1] = {0, std::cos(angle3) * z, std::sin(angle3) * t};
    b[2] = {0, (-std::sin(angle3)) * z, std::cos(angle3) * t};
    b[3] = {0, 0, (-std::cos(angle1)) * z};
    return b;
}

// The picture the canvas must show, drawn by the renderer from the test's own model, view
// and highlights.
inline QImage drawn(const Model& model, const View& view, const Highlights& highlights = {}) {
    auto punkt = std::make_unique<kbx::PointTable>();
    auto linie = std::make_unique<kbx::LineTable>();
    for (size_t i = 0; i < model.points.size(); ++i) {
        const auto& [x, y, z] = model.points[i];
        (*punkt)[i + 1] = {0, x, y, z};
    }
    for (size_t k = 0; k < model.lines.size(); ++k)
        (*linie)[k + 1] = {0, model.lines[k][0], model.lines[k][1]};
    const kbx::Basis basis = viewBasis(view.angle1, view.angle3, view.zoom);
    kbx::Scene scene;
    scene.punkt = punkt.get();
    scene.anzpkt = static_cast<qint64>(model.points.size());
    scene.linie = linie.get();
    scene.anzlin = static_cast<qint64>(model.lines.size());
    scene.basis = &basis;
    scene.origx = view.origx;
    scene.origy = view.origy;
    scene.zoomfaktor = view.zoom;
    scene.breite = view.width;
    scene.hoehe = view.height;
    scene.debugpkt = highlights.point;
    scene.debuglinie = highlights.line;
    QImage picture(view.width, view.height, QImage::Format_RGB32);
    kbx::render(picture, scene, view.boxes);
    return picture;
}

// The main window's canvas as the user sees it.
inline QImage canvasPicture(const WINhaupt* w) {
    return w->CAhaupt->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Empty when the pictures are the same; else how many pixels differ and the first of them.
inline QString differences(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return QStringLiteral("the picture is %1 x %2, not %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    qsizetype count = 0;
    QString first;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y) & 0xFFFFFF, e = expected.pixel(x, y) & 0xFFFFFF;
            if (a == e) continue;
            if (count++ == 0)
                first = QStringLiteral("(%1, %2) is %3, not %4")
                            .arg(x)
                            .arg(y)
                            .arg(a, 6, 16, QLatin1Char('0'))
                            .arg(e, 6, 16, QLatin1Char('0'));
        }
    return count ? QStringLiteral("%1 pixels differ, the first: %2").arg(count).arg(first) : QString();
}

#define COMPARE_PICTURES(actual, expected)                    \
    do {                                                      \
        const QString differ = differences(actual, expected); \
        QVERIFY2(differ.isEmpty(), qPrintable(differ));       \
    } while (false)
