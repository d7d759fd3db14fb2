// libFuzzer target: arbitrary bytes go through the KBX parse; every accepted model
// is drawn at a few views, extreme ones among them, and written as OFF into memory.
// Besides crashes, hangs, leaks and sanitizer reports it stops on:
// - a parse that depends on how the bytes arrive (one block or a few at a time),
// - an accepted model beyond the tables' limits,
// - a rejection whose message shows "inf" or "nan",
// - an OFF file that is not valid OFF or does not give back the model's coordinates.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QIODevice>
#include <QImage>
#include <QRegularExpression>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "export/offwriter.h"
#include "model/kbxreader.h"
#include "model/projection.h"
#include "model/renderer.h"
#include "model/tables.h"
#include "tests/trickledevice.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_kbx: %s\n", what);
    std::abort();
}

bool sameModel(const kbx::KbxModel& a, const kbx::KbxModel& b) {
    if (a.records != b.records || a.points.size() != b.points.size()) return false;
    for (std::size_t i = 0; i < a.points.size(); ++i)
        for (int j = 0; j < 3; ++j)
            if (std::bit_cast<quint64>(a.points[i][j]) != std::bit_cast<quint64>(b.points[i][j]))
                return false;
    return true;
}

void checkTrickled(QByteArrayView bytes, const kbx::KbxResult& whole) {
    // Steps of 1 to 7 bytes put every short line end at every offset of a read.
    TrickleDevice device(bytes, 1 + static_cast<qint64>(bytes.size() % 7));
    const kbx::KbxResult trickled = kbx::parseKbx(device);
    if (trickled.model.has_value() != whole.model.has_value() || trickled.errorLine != whole.errorLine ||
        trickled.errorReason != whole.errorReason)
        fail("the parse depends on how the bytes arrive (outcome)");
    if (whole.model && !sameModel(*whole.model, *trickled.model))
        fail("the parse depends on how the bytes arrive (model)");
}

void checkLimits(const kbx::KbxModel& model) {
    if (model.points.size() > kbx::kMaxItems || model.records.size() > kbx::kMaxItems)
        fail("accepted model has more rows than the tables");
    for (const auto& p : model.points)
        for (double c : p)
            if (!std::isfinite(c)) fail("accepted model has a coordinate that is not finite");
    for (const auto& r : model.records)
        if (r[0] < 0 || r[0] > kbx::kMaxItems) fail("accepted model names a point outside the table");
}

struct View {
    double a1, a3;
    qint64 zoom, origx, origy, breite, hoehe;
};

constexpr qint64 kMaxZoom = std::numeric_limits<qint64>::max();
// Canvases are small: clearing one costs the same whatever the model and would slow
// the fuzzer down most, while lines and dots are clipped to the whole buffer anyway.
const View kViews[] = {
    {0.3925, -0.785, 10, 200, 200, 64, 64},                        // the start view
    {std::numbers::pi / 2, 0.0, 1, 712, 432, 64, 64},              // from above, smallest zoom
    {-1e6, 1e9, 1 << 20, -5000, 3000, 64, 64},                     // far-turned angles, origin off the canvas
    {1e300, -1e300, kMaxZoom, 4000000000LL, -4000000000LL, 1, 1},  // the largest zoom, the smallest canvas
};

void renderViews(const kbx::PointTable& punkt, qint64 anzpkt, const kbx::LineTable& linie, qint64 anzlin) {
    static QImage image(2000, 1000, QImage::Format_RGB32);
    for (const View& v : kViews) {
        const kbx::Basis basis = kbx::computeBasis(v.a1, v.a3, v.zoom);
        // Highlights as the inspector sets them: the last point and the last record.
        const kbx::Scene scene{.punkt = &punkt,
                               .anzpkt = anzpkt,
                               .linie = &linie,
                               .anzlin = anzlin,
                               .basis = &basis,
                               .origx = v.origx,
                               .origy = v.origy,
                               .zoomfaktor = v.zoom,
                               .breite = v.breite,
                               .hoehe = v.hoehe,
                               .debugpkt = anzpkt,
                               .debuglinie = anzlin};
        kbx::render(image, scene, kbx::RenderSwitches{true, true, true});
    }
}

// The fields of one OFF line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t stop = line.find(' ', start);
        out.push_back(
            line.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
        if (stop == std::string_view::npos) return out;
        start = stop + 1;
    }
}

template <class T>
bool number(std::string_view text, T& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

void checkOff(const QByteArray& off, const kbx::PointTable& punkt, qint64 anzpkt) {
    std::vector<std::string_view> lines;
    const std::string_view all(off.constData(), static_cast<std::size_t>(off.size()));
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find("\r\n", start);
        if (end == std::string_view::npos) fail("OFF: a line does not end with CR LF");
        const std::string_view line = all.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string_view::npos) fail("OFF: a stray line end");
        lines.push_back(line);
        start = end + 2;
    }
    if (lines.size() < 2 || lines[0] != "OFF") fail("OFF: no header");
    const auto counts = fieldsOf(lines[1]);
    qint64 vertices = -1;
    qint64 faces = -1;
    if (counts.size() != 3 || !number(counts[0], vertices) || !number(counts[1], faces) || counts[2] != "99")
        fail("OFF: bad counts line");
    if (vertices != anzpkt) fail("OFF: vertex count differs from the model");
    if (static_cast<qint64>(lines.size()) != 2 + vertices + faces)
        fail("OFF: face count differs from the faces");
    for (qint64 i = 1; i <= vertices; ++i) {
        const auto f = fieldsOf(lines[static_cast<std::size_t>(i + 1)]);
        if (f.size() != 3) fail("OFF: a vertex line without three fields");
        for (int j = 0; j < 3; ++j) {
            double c = 0;
            if (!number(f[j], c) || std::bit_cast<quint64>(c) != std::bit_cast<quint64>(punkt[i][j + 1]))
                fail("OFF: a coordinate does not read back to the model's value");
        }
    }
    for (std::size_t l = static_cast<std::size_t>(2 + vertices); l < lines.size(); ++l) {
        const auto f = fieldsOf(lines[l]);
        qint64 a = -1;
        qint64 b = -1;
        if (f.size() != 6 || f[0] != "2" || !number(f[1], a) || !number(f[2], b))
            fail("OFF: a face line of the wrong form");
        if (a < 0 || a >= vertices || b < 0 || b >= vertices) fail("OFF: a face names no vertex");
        for (int j = 3; j < 6; ++j) {
            double c = -1;
            if (!number(f[j], c) || !(c == 0.0 || c == 0.5 || c == 1.0))
                fail("OFF: a colour other than 0, 0.5, 1");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The renderer writes the axis letters only with a GUI application (fonts).
    static int argc = 1;
    static char name[] = "fuzz_kbx";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // Loads the fonts once, so their caches do not count as growth of the first input.
    static const kbx::PointTable noPoints{};
    static const kbx::LineTable noLines{};
    renderViews(noPoints, 0, noLines, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const kbx::KbxResult result = kbx::parseKbx(bytes);
    checkTrickled(bytes, result);
    if (!result.model) {
        if (result.errorReason.isEmpty()) fail("a rejection without a reason");
        static const QRegularExpression notANumber(QStringLiteral("\\b(inf|nan)\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
        if (result.errorReason.contains(notANumber)) fail("a message shows inf or nan");
        return 0;
    }
    const kbx::KbxModel& model = *result.model;
    checkLimits(model);

    // The tables as the program holds them after a load.
    static kbx::PointTable punkt;
    static kbx::LineTable linie;
    qint64 anzpkt = 0;
    qint64 anzlin = 0;
    kbx::fillTables(model, punkt, anzpkt, linie, anzlin);

    renderViews(punkt, anzpkt, linie, anzlin);

    QByteArray off;
    QBuffer out(&off);
    out.open(QIODevice::WriteOnly);
    if (!kbx::writeOff(out, punkt, anzpkt, linie, anzlin)) fail("OFF: writing into memory failed");
    checkOff(off, punkt, anzpkt);
    return 0;
}
