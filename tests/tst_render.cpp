/*
 * Tests kbx::render and kbx::paletteColour by drawing scenes into RGB32 images and checking
 * pixels. A Model owns the point table, line table and basis, and wires a kbx::Scene to them. Each
 * test fills the model, sets origin, canvas size, zoom, highlight numbers and the points, lines
 * and axes switches, renders, and then compares the image as one character per pixel or counts
 * colours in an area. The tests cover the 16-colour palette, which of highlights, pen path and
 * axes lies on top, fixed-length axes with their letters, and clipping. They also cover
 * non-finite, huge or out-of-range values drawn into an image bordered by guard memory.
 */
#include <QGuiApplication>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "model/projection.h"
#include "model/renderer.h"

using Points = QList<QList<double>>;
using Records = QList<QList<qint64>>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
// newImage fills with kUntouched, so any pixel still in that colour was not written by render.
constexpr QRgb kUntouched = qRgb(0x12, 0x34, 0x56);

// A model and view; the scene points at the tables held here.
struct Model {
    // The tables are indexed from 1, as setPoints and setRecords fill them; entry 0 and every
    // unset entry stay zero.
    kbx::PointTable punkt{};
    kbx::LineTable linie{};
    kbx::Basis basis{};
    kbx::Scene scene;
    // Switches in the order picture() builds them: points, lines, axes. All three start off.
    kbx::RenderSwitches switches{false, false, false};

    Model() {
        scene.punkt = &punkt;
        scene.linie = &linie;
        scene.basis = &basis;
    }
    // Copying is deleted because scene points at this object's own tables, and a copy would keep
    // drawing from the original. newModel builds each Model in place on the heap.
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void setPoints(const Points& points) {
        for (int i = 0; i < points.size(); ++i)
            for (int c = 0; c < 3; ++c) punkt[i + 1][c + 1] = points[i].value(c);
        scene.anzpkt = points.size();
    }
    void setRecords(const Records& records) {
        // Each record becomes {0, point number, colour code}. In the shown scenes a colour code of
        // 0 moves the pen without drawing.
        for (int k = 0; k < records.size(); ++k) linie[k + 1] = {0, records[k][0], records[k][1]};
        scene.anzlin = records.size();
    }
    void view(qint64 origx, qint64 origy, qint64 breite, qint64 hoehe) {
        scene.origx = origx;
        scene.origy = origy;
        scene.breite = breite;
        scene.hoehe = hoehe;
    }
    // x to the right and y down, one pixel per unit; z does not move a point.
    void screenBasis() { basis = {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }
};

std::unique_ptr<Model> newModel() {
    return std::make_unique<Model>();
}

QImage newImage(int w, int h) {
    // The fill makes every pixel render leaves alone show as '#'.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kUntouched);
    return image;
}

// One character per pixel: "." black, "W" white, "G" green, "R" red, "#" untouched,
// a hex digit for another screen palette colour, "?" for anything else.
QStringList picture(const QImage& image) {
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            QChar ch = u'?';
            if (c == kBlack)
                ch = u'.';
            else if (c == kWhite)
                ch = u'W';
            else if (c == kGreen)
                ch = u'G';
            else if (c == kRed)
                ch = u'R';
            else if (c == kUntouched)
                ch = u'#';
            // Codes 1 to 14 map to their hex digit, so palette colour 12 shows as 'C'. Codes 0 and
            // 15 are black and white and already have their own characters.
            for (int code = 1; code <= 14 && ch == u'?'; ++code)
                if (c == kbx::paletteColour(code)) ch = QString::number(code, 16).toUpper().at(0);
            row += ch;
        }
        rows << row;
    }
    return rows;
}

// Both edges are included, as with QRect's right() and bottom().
qsizetype countColour(const QImage& image, QRgb colour, const QRect& area) {
    qsizetype n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

using Setup = void (*)(Model&);
using Check = void (*)(const QImage&);

}  // namespace

// Registered so that the function-pointer types can be QTest data columns; each row turns its
// captureless lambdas into pointers with a unary +.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Check)

class RenderTest : public QObject {
    Q_OBJECT
private slots:
    void palette_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        const int table[16][3] = {{0, 0, 0},       {0, 0, 150},     {0, 150, 0},     {0, 150, 150},
                                  {150, 0, 0},     {150, 0, 150},   {150, 150, 0},   {150, 150, 150},
                                  {105, 105, 105}, {105, 105, 255}, {105, 255, 105}, {105, 255, 255},
                                  {255, 105, 105}, {255, 105, 255}, {255, 255, 105}, {255, 255, 255}};
        // Codes 0 to 15 follow the table. The extra rows show that only the low four bits count:
        // -1 gives 15, -2 gives 14, 16 and -16 give 0, 0x7000000000000025 ends in 5, the qint64
        // maximum ends in 15 and the minimum in 0.
        for (int code = 0; code < 16; ++code)
            QTest::addRow("%d", code) << qint64(code) << table[code][0] << table[code][1] << table[code][2];
        QTest::newRow("-1 is white") << qint64(-1) << 255 << 255 << 255;
        QTest::newRow("-2 as 14") << qint64(-2) << 255 << 255 << 105;
        QTest::newRow("16 is black") << qint64(16) << 0 << 0 << 0;
        QTest::newRow("-16 is black") << qint64(-16) << 0 << 0 << 0;
        QTest::newRow("high bits ignored") << qint64(0x7000000000000025) << 150 << 0 << 150;
        QTest::newRow("largest") << kMax << 255 << 255 << 255;
        QTest::newRow("smallest") << kMin << 0 << 0 << 0;
    }

    void palette() {
        QFETCH(qint64, code);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QCOMPARE(kbx::paletteColour(code), qRgb(red, green, blue));
    }

    // Whole small pictures, pixel by pixel. The image is 16 x 10, the canvas 14 x 9
    // (the last two columns and the last row are not cleared), the origin at (1, 8);
    // at angles 0 and zoom 1 a point (x, y, z) lands at (1 + x, 8 - z).
    // One line of text per row of pixels.
    // clang-format off
    void picture_data() {
        QTest::addColumn<Points>("points");
        QTest::addColumn<Records>("records");
        QTest::addColumn<QString>("switches");  // P points, L lines, A axes
        // Numbers of the point and line to highlight in green. In these rows 0 highlights nothing;
        // in the first row, point 2 at (10, 0, 2) lands at (11, 6), the centre of the green
        // square.
        QTest::addColumn<qint64>("debugpkt");
        QTest::addColumn<qint64>("debuglinie");
        QTest::addColumn<QStringList>("expected");

        // 5 x 5 dots; one at a fractional place partly outside the image and the cleared
        // area; the 7 x 7 green highlight covers point 2's dot and reaches the last row.
        QTest::newRow("points and highlighted point")
            << Points{{3, 0, 5}, {10, 0, 2}, {12.4, 0, 6.6}} << Records{} << "P" << qint64(2) << qint64(0)
            << QStringList{
                "...........WWWWW",
                "...WWW.....WWWWW",
                "..WWWWW....WWWWW",
                "..WWWWW...GGGWW#",
                "..WWWWW..GGGGG##",
                "...WWW..GGGGGGG#",
                "........GGGGGGG#",
                "........GGGGGGG#",
                ".........GGGGG##",
                "##########GGG###",
            };
        // Two moves that draw nothing, then 12, -1 (white), 2 back to the origin and a
        // black 16 that paints over what is under it; half-way rows round down the picture.
        QTest::newRow("pen path")
            << Points{{1, 0, 1}, {8, 0, 4}, {8, 0, 8}, {12, 0, 7}}
            << Records{{4, 0}, {1, 0}, {2, 12}, {3, -1}, {0, 2}, {2, 16}} << "L" << qint64(0) << qint64(0)
            << QStringList{
                ".........2....##",
                "........2W....##",
                ".......2.W....##",
                "......2..W....##",
                ".....2..C.....##",
                "....2.C.......##",
                "...2C.........##",
                "..2...........##",
                "..............##",
                "################",
            };
        // The pen starts at the origin (1, 8), so the first record's colour 4 line runs from there
        // to point 1 at (4, 3).
        QTest::newRow("first record draws from the origin")
            << Points{{3, 0, 5}} << Records{{1, 4}} << "L" << qint64(0) << qint64(0)
            << QStringList{
                "..............##",
                "..............##",
                "..............##",
                "....4.........##",
                "...4..........##",
                "...4..........##",
                "..4...........##",
                "..4...........##",
                ".4............##",
                "################",
            };
        // With every box off: the green dot and the 3-pixel green line of a move record.
        QTest::newRow("highlights whatever the switches")
            << Points{{2, 0, 2}, {9, 0, 5}} << Records{{1, 5}, {2, 0}} << "" << qint64(1) << qint64(2)
            << QStringList{
                "..............##",
                "..............##",
                "........GGGG..##",
                "..GGG.GGGGGG..##",
                ".GGGGGGGGGGG..##",
                "GGGGGGGGGG....##",
                "GGGGGGGG......##",
                "GGGGGGG.......##",
                ".GGGGG........##",
                "##GGG###########",
            };
        // No switch is on, yet the highlighted move record still draws its 3-pixel green line,
        // from the origin (1, 8) to point 1 at (3, 6).
        QTest::newRow("highlighted first record starts at the origin")
            << Points{{2, 0, 2}} << Records{{1, 0}} << "" << qint64(0) << qint64(1)
            << QStringList{
                "..............##",
                "..............##",
                "..............##",
                "..............##",
                "..............##",
                "..GGG.........##",
                ".GGGG.........##",
                "GGGGG.........##",
                "GGGG..........##",
                "GGG#############",
            };
        // With every switch off, render only clears the 14 x 9 canvas to black; the two columns
        // and the row outside it keep kUntouched.
        QTest::newRow("every switch off")
            << Points{{3, 0, 5}} << Records{{1, 15}} << "" << qint64(0) << qint64(0)
            << QStringList(9, "..............##") + QStringList{"################"};
    }
    // clang-format on

    void picture() {
        QFETCH(Points, points);
        QFETCH(Records, records);
        QFETCH(QString, switches);
        QFETCH(qint64, debugpkt);
        QFETCH(qint64, debuglinie);
        QFETCH(QStringList, expected);
        auto m = newModel();
        m->setPoints(points);
        m->setRecords(records);
        // Angles 0 and zoom 1 give the side view that the comment above the data relies on.
        m->basis = kbx::computeBasis(0, 0, 1);
        m->scene.zoomfaktor = 1;
        m->view(1, 8, 14, 9);
        m->scene.debugpkt = debugpkt;
        m->scene.debuglinie = debuglinie;
        m->switches = {switches.contains(u'P'), switches.contains(u'L'), switches.contains(u'A')};
        QImage image = newImage(16, 10);
        kbx::render(image, m->scene, m->switches);
        QCOMPARE(::picture(image), expected);
    }

    // What lies over what: a segment of the pen path runs through the green highlighted
    // point (column 12) and the red z axis through the green highlighted line (column 2);
    // the x axis crosses the segment (row 8). A point (x, 0, z) lands at (2 + x, 8 - z);
    // the axis letters lie beyond the picture.
    void drawingOrder() {
        auto m = newModel();
        m->basis = {{{0, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}}};
        m->scene.zoomfaktor = 1;
        m->view(2, 8, 14, 9);
        // Point 1 lands at (0, 3), point 2 at (8, 3), point 3 at (12, 0), point 4 at (12, 9) and
        // point 5, the highlighted one, at (12, 4).
        m->setPoints({{-2, 0, 5}, {6, 0, 5}, {10, 0, 8}, {10, 0, -1}, {10, 0, 4}});
        // Records 1 to 3 are moves, and record 2, from (0, 3) to (8, 3), is the highlighted green
        // line. Record 4 draws colour 12 down column 12 from (12, 0) to (12, 9).
        m->setRecords({{1, 0}, {2, 0}, {3, 0}, {4, 12}});
        m->scene.debugpkt = 5;
        m->scene.debuglinie = 2;
        QImage image = newImage(16, 10);
        // Points off, lines and axes on. Column 12 stays C through the green dot, column 2 stays R
        // through the green line, and row 8 stays R where the C segment crosses it. So highlights
        // lie under the pen path, and the pen path lies under the axes.
        kbx::render(image, m->scene, {false, true, true});
        // clang-format off
        const QStringList expected{
            "..R.........C.##",
            "..R........GCG##",
            "GGRGGGGGGGGGCGG#",
            "GGRGGGGGGGGGCGGG",
            "GGRGGGGGGGGGCGGG",
            "..R......GGGCGGG",
            ".RRR......GGCGG#",
            "RRRRR......GCG##",
            "RRRRRRRRRRRRRRRR",
            "RRRRR#######C###",
        };
        // clang-format on
        QCOMPARE(::picture(image), expected);
    }

    // Red origin dot and axes; the letters lie beyond the picture here.
    void axes() {
        auto m = newModel();
        // With elevation 0 the x and y axes both project onto row 8 pointing right, and z points
        // straight up column 1. All three run past the image edge.
        m->basis = kbx::computeBasis(0, -0.785, 10);
        m->scene.zoomfaktor = 10;
        m->view(1, 8, 14, 9);
        QImage image = newImage(16, 10);
        kbx::render(image, m->scene, {false, false, true});
        // clang-format off
        const QStringList expected{
            ".R............##",
            ".R............##",
            ".R............##",
            ".R............##",
            ".R............##",
            ".R............##",
            "RRR...........##",
            "RRRR..........##",
            "RRRRRRRRRRRRRRRR",
            "RRRR############",
        };
        // clang-format on
        QCOMPARE(::picture(image), expected);
    }

    // Each letter sits above and right of its axis end (its baseline-left), in red,
    // and the three differ; the axes keep their length whatever the zoom.
    void axisLetters() {
        auto m = newModel();
        m->view(200, 200, 400, 400);
        QImage pictures[2];
        const qint64 zooms[2] = {10, 40};
        for (int i = 0; i < 2; ++i) {
            m->basis = kbx::computeBasis(0.3925, -0.785, zooms[i]);
            m->scene.zoomfaktor = zooms[i];
            pictures[i] = newImage(400, 400);
            kbx::render(pictures[i], m->scene, {false, false, true});
        }
        // Zoom 10 and zoom 40 draw the same image, so the axis length does not follow the zoom.
        QCOMPARE(pictures[1], pictures[0]);
        const QImage& image = pictures[0];
        const kbx::Basis basis = kbx::computeBasis(0.3925, -0.785, 10);
        QList<QImage> letters;
        for (int a = 1; a <= 3; ++a) {
            // The end follows from the zoom-10 basis scaled by 10 and rounded half up. For the x
            // axis that is about (70.74, 27.04) from (200, 200), so pixel (271, 227).
            const int ex = static_cast<int>(std::floor(200 + basis[a][1] * 10 + 0.5));
            const int ey = static_cast<int>(std::floor(200 + basis[a][2] * 10 + 0.5));
            QCOMPARE(image.pixel(ex, ey), kRed);  // the axis reaches its end
            // Right of the end pixel the axis line is gone: only the letter is red there.
            const QRect box(ex + 1, ey - 16, 14, 17);
            const qsizetype red = countColour(image, kRed, box);
            QVERIFY2(red > 4, qPrintable(QStringLiteral("axis %1: %2 red pixels").arg(a).arg(red)));
            // Every pixel in the box is either red or the black cleared canvas, so nothing but the
            // letter reaches into it.
            QCOMPARE(red + countColour(image, kBlack, box), box.width() * box.height());
            letters << image.copy(box);
        }
        // The crops differ pairwise, so the three letters are not the same glyph.
        QVERIFY(letters[0] != letters[1] && letters[1] != letters[2] && letters[0] != letters[2]);
    }

    // A picture drawn into a small image is the matching part of the same picture in a
    // large one: clipping at every edge moves no pixel of dots, lines or the wide pen.
    void clippingMovesNoPixel() {
        auto m = newModel();
        m->screenBasis();
        Points points;
        Records records;
        // Ninety-six points on two curves and ninety-six records. Coordinates are rounded to
        // quarters so that adding either whole-number origin is exact and both images round every
        // position the same way.
        for (int i = 0; i < 48; ++i) {
            const double a = 2 * std::numbers::pi * i / 48;
            const auto quarter = [](double v) { return std::round(v * 4) / 4; };
            points << QList<double>{quarter(30 + 95 * std::cos(a)), quarter(25 + 80 * std::sin(a * 1.1)), 0}
                   << QList<double>{quarter(30 + 25 * std::cos(3 * a)), quarter(25 + 22 * std::sin(2 * a)),
                                    0};
            // Records reach every point, and colours cycle through 1 to 15, so no record is a
            // move.
            records << QList<qint64>{2 * i + 1, i % 15 + 1} << QList<qint64>{2 * i + 2, (i + 7) % 15 + 1};
        }
        m->setPoints(points);
        m->setRecords(records);
        m->scene.zoomfaktor = 1;
        m->scene.debugpkt = 95;
        m->scene.debuglinie = 40;
        m->switches = {true, true, true};

        const auto draw = [&](int origx, int origy, int w, int h) {
            m->view(origx, origy, w, h);
            QImage image = newImage(w, h);
            kbx::render(image, m->scene, m->switches);
            return image;
        };
        const QImage small = draw(0, 0, 60, 50);
        const QImage large = draw(90, 70, 240, 200);
        // The small image, with origin (0, 0), must equal the 60 x 50 block of the large one that
        // starts at the large origin (90, 70).
        QCOMPARE(::picture(small), ::picture(large.copy(90, 70, 60, 50)));
        QVERIFY(countColour(small, kGreen, small.rect()) > 0);
        QVERIFY(countColour(small, kWhite, small.rect()) > 0);
    }

    // Hostile scenes: nothing crashes, nothing is written outside the image (guard
    // rows above and below, guard columns right of every row), and what can be drawn is.
    void hostileInput_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Check>("check");
        // Used where surviving without stray writes is the whole check.
        const Check noCheck = +[](const QImage&) {};

        QTest::newRow("points not finite or huge") << +[](Model& m) {
            m.screenBasis();
            m.setPoints({{kNaN, 5, 0},
                         {5, kInf, 0},
                         {-kInf, -kInf, 0},
                         {1e300, -1e300, 0},
                         {-1.7e308, 1.7e308, 0},
                         {10, 10, 0},
                         {3e9, -2e9, 0},
                         {kNaN, kNaN, kNaN}});
            m.setRecords({{1, 15},
                          {2, 14},
                          {3, 13},
                          {6, 12},
                          {4, 11},
                          {5, 10},
                          {6, 9},
                          {7, 8},
                          {8, 7},
                          {6, 6},
                          {1, 5}});
            m.scene.debugpkt = 4;
            m.scene.debuglinie = 5;
            m.switches = {true, true, true};
        } << noCheck;
        // Colour 0 moves to one far end and colour 15 draws to the opposite one. The results are
        // horizontal lines through rows 5 and 7, a vertical one in column 12 and a diagonal, and
        // each must span the whole image.
        QTest::newRow("huge ends still draw the part inside") << +[](Model& m) {
            m.screenBasis();
            m.setPoints({{-1e300, 5, 0},
                         {1e300, 5, 0},
                         {-1e12, -1e12, 0},
                         {1e12, 1e12, 0},
                         {-1.5e308, 7, 0},
                         {1.5e308, 7, 0},
                         {12, -1e200, 0},
                         {12, 1e200, 0}});
            m.setRecords({{1, 0}, {2, 15}, {3, 0}, {4, 15}, {5, 0}, {6, 15}, {7, 0}, {8, 15}});
            m.switches = {false, true, false};
        } << +[](const QImage& image) {
            for (int x = 0; x < image.width(); ++x) {
                QCOMPARE(image.pixel(x, 5), kWhite);
                QCOMPARE(image.pixel(x, 7), kWhite);
            }
            for (int y = 0; y < image.height(); ++y) QCOMPARE(image.pixel(12, y), kWhite);
            for (int i = 0; i < image.height(); ++i) QCOMPARE(image.pixel(i, i), kWhite);
        };
        // With the origin at the qint64 limits everything lands far off the image, and only the 40
        // x 30 black canvas remains.
        QTest::newRow("origin at the ends of the integer range") << +[](Model& m) {
            m.basis = kbx::computeBasis(0.3925, -0.785, 10);
            m.setPoints({{1, 2, 3}, {-4, 5, -6}});
            m.setRecords({{1, 15}, {2, 12}});
            m.scene.origx = kMax;
            m.scene.origy = kMin;
            m.scene.debugpkt = 1;
            m.scene.debuglinie = 2;
            m.switches = {true, true, true};
        } << +[](const QImage& image) { QCOMPARE(countColour(image, kBlack, image.rect()), 40 * 30); };
        // The canvas size is at the qint64 maximum, but clearing stops at the image: exactly 1200
        // black pixels.
        QTest::newRow("canvas larger than the image clears only the image") << +[](Model& m) {
            m.scene.breite = kMax;
            m.scene.hoehe = kMax;
        } << +[](const QImage& image) { QCOMPARE(countColour(image, kBlack, image.rect()), 40 * 30); };
        // Negative sizes clear nothing, so all 1200 pixels keep kUntouched.
        QTest::newRow("negative canvas clears nothing") << +[](Model& m) {
            m.scene.breite = -5;
            m.scene.hoehe = kMin;
        } << +[](const QImage& image) { QCOMPARE(countColour(image, kUntouched, image.rect()), 40 * 30); };
        // Numbers outside the tables draw nothing: origin to point 1 is drawn, the
        // records to and from 3001 are not (point 2 would be reached through them).
        QTest::newRow("numbers beyond the tables") << +[](Model& m) {
            m.screenBasis();
            m.scene.origx = 5;
            m.scene.origy = 5;
            // With origin (5, 5), point 1 lands at (25, 5) and point 2 at (25, 25). Pixel (15, 5)
            // lies on the white line from the origin; pixel (25, 15) lies on the line to point 2,
            // which must not appear.
            m.setPoints({{20, 0, 0}, {20, 20, 0}});
            m.setRecords({{1, 15}, {3001, 15}, {2, 15}, {-1, 15}, {kMin, 15}, {kMax, 15}, {2, 15}});
            // Counts at the qint64 maximum must still stop at the table ends.
            m.scene.anzpkt = kMax;
            m.scene.anzlin = kMax;
            m.scene.debugpkt = 3001;
            m.scene.debuglinie = 3001;
            m.switches = {true, true, false};
        } << +[](const QImage& image) {
            QCOMPARE(image.pixel(15, 5), kWhite);
            QCOMPARE(image.pixel(25, 15), kBlack);
            QCOMPARE(countColour(image, kGreen, image.rect()), 0);
        };
        QTest::newRow("highlight numbers far out") << +[](Model& m) {
            m.scene.debugpkt = kMax;
            m.scene.debuglinie = kMin;
            m.scene.anzpkt = -4;
            m.scene.anzlin = kMin;
            m.switches = {true, true, false};
        } << +[](const QImage& image) { QCOMPARE(countColour(image, kGreen, image.rect()), 0); };
        // Zoom 0 leaves only the origin dot: 21 red pixels, a 5 x 5 square without its corners.
        QTest::newRow("zoom 0: no axes, the origin dot stays") << +[](Model& m) {
            m.basis = kbx::computeBasis(0.3925, -0.785, 10);
            m.scene.zoomfaktor = 0;
            m.scene.origx = 20;
            m.scene.origy = 15;
            m.switches = {false, false, true};
        } << +[](const QImage& image) { QCOMPARE(countColour(image, kRed, image.rect()), 21); };
        QTest::newRow("basis not finite, zoom at the integer limits") << +[](Model& m) {
            m.basis = {{{0, 0, 0}, {0, kNaN, 1}, {0, kInf, -kInf}, {0, 1e308, 1e308}}};
            m.setPoints({{1, 1, 1}, {0, 0, 1e10}});
            m.setRecords({{1, 15}, {2, 15}});
            m.scene.zoomfaktor = kMin;
            m.scene.debugpkt = 2;
            m.scene.debuglinie = 1;
            m.switches = {true, true, true};
        } << noCheck;
        // Null tables, with counts and highlights at 3000; only the guard checks apply.
        QTest::newRow("no tables") << +[](Model& m) {
            m.scene.punkt = nullptr;
            m.scene.linie = nullptr;
            m.scene.basis = nullptr;
            m.scene.anzpkt = 3000;
            m.scene.anzlin = 3000;
            m.scene.debugpkt = 3000;
            m.scene.debuglinie = 3000;
            m.switches = {true, true, true};
        } << noCheck;
    }

    void hostileInput() {
        QFETCH(Setup, setup);
        QFETCH(Check, check);
        // Each image row is 5 pixels shorter than its memory row, and 3 guard rows lie above and
        // below the image, all filled with guard. A write past a row's end, or above or below the
        // image, lands in guard memory.
        constexpr int w = 40, h = 30, pad = 5, guardRows = 3, stride = w + pad;
        constexpr QRgb guard = 0x5a5a5a5a;
        std::vector<QRgb> memory(static_cast<size_t>(stride * (h + 2 * guardRows)), guard);
        // The QImage wraps that memory with a stride of 45 pixels, or 180 bytes, so the pad
        // columns lie outside the image.
        QImage image(reinterpret_cast<uchar*>(memory.data() + stride * guardRows), w, h, stride * 4,
                     QImage::Format_RGB32);
        image.fill(kUntouched);

        auto m = newModel();
        m->scene.zoomfaktor = 1;
        m->scene.breite = w;
        m->scene.hoehe = h;
        setup(*m);
        kbx::render(image, m->scene, m->switches);

        // The bits pointer must be unchanged. Had the image detached into a copy, writes would go
        // elsewhere and the guard check below would prove nothing.
        QCOMPARE(static_cast<const uchar*>(image.constBits()),
                 reinterpret_cast<uchar*>(memory.data() + stride * guardRows));
        for (int row = 0; row < h + 2 * guardRows; ++row)
            for (int col = 0; col < stride; ++col) {
                const bool inImage = row >= guardRows && row < guardRows + h && col < w;
                // A changed guard value is reported by its row and column relative to the image.
                if (!inImage && memory[static_cast<size_t>(row * stride + col)] != guard)
                    QFAIL(qPrintable(QStringLiteral("written outside the image at row %1, column %2")
                                         .arg(row - guardRows)
                                         .arg(col)));
            }
        check(image);
    }
};

int main(int argc, char** argv) {
    // The offscreen platform is used unless one is already set, so QGuiApplication can start
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    RenderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_render.moc"
