/*
 * Holds the program's model and view state as namespace globals, together with the procedures that
 * change them. init builds the drawing buffer, sets the start angles, computes the basis through
 * rotation2 and draws the first picture. zeichnen packs the globals into a Scene through scene(),
 * renders into zebild and then asks for a repaint. laden checks the path and parses the file, and
 * only an accepted model replaces punkt, linie and datname. Each window reaction goes through a Ui
 * hook and is skipped while that hook is empty.
 */
#include "module1.h"

#include <QFile>
#include <QFileInfo>

#include "model/kbxreader.h"
#include "model/projection.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace Module1 {

kbx::PointTable punkt{};
qint64 anzpkt = 0;
kbx::LineTable linie{};
qint64 anzlin = 0;
QString datname = QStringLiteral("3D");
std::array<double, 4> rotwinkel{};
qint64 zoomfaktor = 10;
kbx::Basis basis{};
qint64 origx = 200;
qint64 origy = 200;
qint64 breite = 400;
qint64 hoehe = 400;
QImage zebild;
qint64 mausx = 0;
qint64 mausy = 0;
qint64 debugpkt = 0;
qint64 debuglinie = 0;
bool htmlsave = false;
bool javasave = false;

Ui& ui() {
    // A function-local static exists from its first use, whatever order the globals are set up in;
    // its hooks stay empty until the windows fill them.
    static Ui hooks;
    return hooks;
}

void init() {
    zebild = QImage(kBufferWidth, kBufferHeight, QImage::Format_RGB32);
    zebild.fill(Qt::black);
    // Exact decimals, not pi/8 and -pi/4: the reset button uses the same values.
    rotwinkel[1] = 0.3925;
    rotwinkel[3] = -0.785;
    if (ui().showZoom) ui().showZoom(platform::Str(zoomfaktor));
    // The basis starts all zero, so it has to be computed before the first drawing, or every point
    // would land on the origin.
    rotation2();
    zeichnen();
}

void rotation2() {
    basis = kbx::computeBasis(rotwinkel[1], rotwinkel[3], zoomfaktor);
}

kbx::Scene scene() {
    kbx::Scene scene;
    scene.punkt = &punkt;
    scene.anzpkt = anzpkt;
    scene.linie = &linie;
    scene.anzlin = anzlin;
    scene.basis = &basis;
    scene.origx = origx;
    scene.origy = origy;
    scene.zoomfaktor = zoomfaktor;
    scene.breite = breite;
    scene.hoehe = hoehe;
    scene.debugpkt = debugpkt;
    scene.debuglinie = debuglinie;
    return scene;
}

void zeichnen() {
    // zebild is null before init and after resetForTests, so no drawing happens then, but the
    // repaint is still requested.
    if (!zebild.isNull())
        kbx::render(zebild, scene(), ui().switches ? ui().switches() : kbx::RenderSwitches{});
    if (ui().repaint) ui().repaint();
}

namespace {

void rejectFile(const QString& name, qint64 line, const QString& reason) {
    QString text = QStringLiteral("Die Datei „%1“ wurde nicht geladen.\n\n").arg(name);
    if (line > 0) text += QStringLiteral("Zeile %1: ").arg(line);
    platform::showError(text + reason);
}

// Puts an accepted model in place.
void uebernehmen(const kbx::KbxModel& model, const QString& name) {
    kbx::fillTables(model, punkt, anzpkt, linie, anzlin);
    datname = name;
}

}  // namespace

bool laden(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (info.isDir()) {
        rejectFile(name, 0, QStringLiteral("Das ist ein Ordner, keine Datei."));
        return false;
    }
    if (info.exists() && !info.isFile()) {
        rejectFile(name, 0, QStringLiteral("Das ist keine gewöhnliche Datei."));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // When opening fails, exists() tells a missing file apart from one that cannot be read.
        rejectFile(name, 0,
                   info.exists() ? QStringLiteral("Die Datei kann nicht geöffnet werden (keine Leserechte?).")
                                 : QStringLiteral("Die Datei ist nicht vorhanden oder nicht zugänglich."));
        return false;
    }
    const kbx::KbxResult result = kbx::parseKbx(file);
    if (!result.model) {
        rejectFile(name, result.errorLine, result.errorReason);
        return false;
    }
    // The tables are touched only here, after a successful parse, so a rejected file leaves the
    // previous model on screen.
    uebernehmen(*result.model, name);
    // The inspector lists the old model: a completed load closes it.
    if (ui().closeInspector) ui().closeInspector();
    // Both highlights use the old model's numbering; 0 turns them off, because the renderer draws
    // a highlight only for values above 0.
    debugpkt = 0;
    debuglinie = 0;
    return true;
}

void datenlesen() {
    const std::optional<QString> path = platform::getOpenFile();
    // A cancelled dialog changes nothing.
    if (!path) return;
    laden(*path);
}

// Unlike init, this leaves zebild null and the basis zeroed without recomputing it, so zeichnen
// draws nothing until init runs again.
void resetForTests() {
    punkt = {};
    anzpkt = 0;
    linie = {};
    anzlin = 0;
    datname = QStringLiteral("3D");
    rotwinkel = {};
    zoomfaktor = 10;
    basis = {};
    origx = 200;
    origy = 200;
    breite = 400;
    hoehe = 400;
    zebild = QImage();
    mausx = 0;
    mausy = 0;
    debugpkt = 0;
    debuglinie = 0;
    htmlsave = false;
    javasave = false;
}

}  // namespace Module1
