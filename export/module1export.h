#pragma once
// The export procedures of Module1: OFF file, applet page and class files, picture.
#include <QByteArray>
#include <QString>

namespace Module1 {

// Save dialog proposing a name from datname, then the OFF file; then the applet
// page when htmlsave is on and the class files when javasave is on.
void saveoff();

// The applet page for the OFF file dat into the folder pfad (ending with "/").
// A page whose name is the OFF file's own is not written, and the user is told.
void saveHTML(const QString& pfad, const QString& dat);
// The four applet class files into the folder pfad (ending with "/"), beside the
// OFF file dat. A class file named like dat, or one missing from the resources,
// is not written, and the user is told.
void savejava(const QString& pfad, const QString& dat);

// The applet class files from the resources folder, each read at most once per
// run; empty when the file cannot be read.
QByteArray Viewer41();
QByteArray Face();
QByteArray Matrix3D();
QByteArray OOGL_OFF();
// Forgets what the loaders read (tests only).
void resetClassFilesForTests();

// Redraws, then saves the canvas's part of the drawing buffer as a PNG picture.
void savepic();

}  // namespace Module1
