// Draws the About window's two logos with the viewer's own renderer:
//   makelogos <examples folder> <output folder>
// writes KBXlogo160.jpg (an icosahedron as the viewer shows it) and
// vodovezerovizovod-100px.jpg (a small cube beside the team's name).
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "model/kbxreader.h"
#include "model/projection.h"
#include "model/renderer.h"

namespace {

// These hold the model in the table form the renderer reads, together with the counts of rows in
// use.
struct Loaded {
    kbx::PointTable punkt{};
    kbx::LineTable linie{};
    qint64 anzpkt = 0;
    qint64 anzlin = 0;
};

// Both an unreadable file and a rejected parse give false; the parser's reason is dropped.
bool load(const QString& path, Loaded& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const kbx::KbxResult result = kbx::parseKbx(file);
    if (!result.model) return false;
    kbx::fillTables(*result.model, out.punkt, out.anzpkt, out.linie, out.anzlin);
    return true;
}

// The model drawn at the given view into the top-left width x height of a fresh buffer.
QImage draw(const Loaded& model, int width, int height, qint64 zoom, double a1, double a3, bool points) {
    // The model is always drawn into a black 2000 x 1000 buffer and then cut down to the top-left
    // width x height. The origin is placed at the centre of that cut, so the model sits in the
    // middle of the picture.
    QImage buffer(2000, 1000, QImage::Format_RGB32);
    buffer.fill(Qt::black);
    const kbx::Basis basis = kbx::computeBasis(a1, a3, zoom);
    kbx::Scene scene;
    scene.punkt = &model.punkt;
    scene.anzpkt = model.anzpkt;
    scene.linie = &model.linie;
    scene.anzlin = model.anzlin;
    scene.basis = &basis;
    scene.origx = width / 2;
    scene.origy = height / 2;
    scene.zoomfaktor = zoom;
    scene.breite = width;
    scene.hoehe = height;
    // Going by the switch order points, lines, axes, this draws the lines, shows the points only
    // on request and never draws the axes.
    kbx::render(buffer, scene, kbx::RenderSwitches{points, true, false});
    return buffer.copy(0, 0, width, height);
}

}  // namespace

int main(int argc, char** argv) {
    // The application exists before the argument check because the QPainter text drawn later needs
    // fonts, which require a GUI application.
    QGuiApplication app(argc, argv);
    // Exit code 2 marks a wrong call and 1 a failure to read or write.
    if (argc != 3) {
        std::fprintf(stderr, "usage: makelogos <examples folder> <output folder>\n");
        return 2;
    }
    const QString examples = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    Loaded ikosaeder;
    Loaded wuerfel;
    // If either model fails to load, the program stops before any file is written.
    if (!load(examples + QStringLiteral("/ikosaeder.kbx"), ikosaeder) ||
        !load(examples + QStringLiteral("/wuerfel.kbx"), wuerfel)) {
        std::fprintf(stderr, "makelogos: cannot read the example models\n");
        return 1;
    }

    const QImage logo = draw(ikosaeder, 160, 160, 7, 0.3925, -0.785, true);
    // This is a 100 x 50 picture: a 50 x 50 cube on the left, with "KBX" and "Team" stacked at x =
    // 48 in its upper and lower halves.
    QImage team = QImage(100, 50, QImage::Format_RGB32);
    team.fill(Qt::black);
    {
        QPainter p(&team);
        p.drawImage(0, 0, draw(wuerfel, 50, 50, 2, 0.3925, -0.5, false));
        QFont font = p.font();
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(255, 255, 105));
        p.drawText(QRect(48, 4, 50, 21), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KBX"));
        p.setPen(QColor(105, 255, 255));
        p.drawText(QRect(48, 25, 50, 21), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Team"));
    }
    // Both pictures are saved as JPEG at quality 92 of 100. Because of the &&, a failed first save
    // skips the second.
    const bool ok = logo.save(out + QStringLiteral("/KBXlogo160.jpg"), "JPG", 92) &&
                    team.save(out + QStringLiteral("/vodovezerovizovod-100px.jpg"), "JPG", 92);
    if (!ok) {
        std::fprintf(stderr, "makelogos: cannot write into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
