#pragma once
// The program's model and view state, shared by all windows, and the
// procedures that act on it.
#include <QImage>
#include <QString>
#include <functional>

#include "model/renderer.h"
#include "model/tables.h"

namespace Module1 {

extern kbx::PointTable punkt;
extern qint64 anzpkt;
extern kbx::LineTable linie;
extern qint64 anzlin;
extern QString datname;
extern std::array<double, 4> rotwinkel;  // 1: elevation, 3: turn about z
extern qint64 zoomfaktor;
extern kbx::Basis basis;
extern qint64 origx;
extern qint64 origy;
extern qint64 breite;
extern qint64 hoehe;
extern QImage zebild;  // 2000 x 1000, created by init()
extern qint64 mausx;
extern qint64 mausy;
extern qint64 debugpkt;
extern qint64 debuglinie;
extern bool htmlsave;
extern bool javasave;

inline constexpr int kBufferWidth = 2000;
inline constexpr int kBufferHeight = 1000;

// What the procedures need of the windows. The main window and the application
// fill these in; an empty hook does nothing, so no procedure ever builds a window.
struct Ui {
    std::function<kbx::RenderSwitches()> switches;  // the main window's three check boxes
    std::function<void()> repaint;                  // invalidate the main canvas
    std::function<void(const QString&)> showZoom;   // the main window's zoom field
    std::function<void()> closeInspector;           // end of a completed load
};
Ui& ui();

// View set-up when the main window opens: drawing buffer, start angles, zoom field, basis, first picture.
void init();
// The projection basis from rotwinkel(1), rotwinkel(3) and zoomfaktor.
void rotation2();
// The model and view as the renderer takes them; the tables are read in place.
kbx::Scene scene();
// Redraw the whole drawing buffer and ask the main canvas to repaint.
void zeichnen();
// Open dialog and KBX reader: replaces the model only when the file is accepted.
void datenlesen();
// Loads the given file as datenlesen does after its dialog. False when it was rejected.
bool laden(const QString& path);

// Back to the values at program start (tests only).
void resetForTests();

}  // namespace Module1
