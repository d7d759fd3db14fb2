#pragma once
// The export procedures of Module1: OFF file, applet page and class files, picture.
#include <QByteArray>
#include <QList>
#include <QString>

#include "export/savefile.h"

namespace Module1 {

// What kept a page or class file of an export from being written.
struct CompanionProblem {
    enum class Kind {
        NotWritten,            // the save failed: see failure
        ReplacesOffFile,       // it is the OFF file it accompanies, under this or another name
        MissingFromResources,  // a class file the resources folder lacks or cannot give
    };
    Kind kind = Kind::NotWritten;
    QString name;              // the file's name in the OFF file's folder
    bool page = false;         // the applet page, not a class file
    kbx::SaveFailure failure;  // why, for NotWritten
};

// Save dialog proposing a name from datname, then the OFF file; then the applet
// page when htmlsave is on and the class files when javasave is on. An OFF file
// that cannot be written is told in a message of its own; whatever kept the page
// and the class files from being written, in one message for all of them.
void saveoff();

// The applet page for the OFF file dat into the folder pfad (ending with "/").
// A page that would be the OFF file itself is not written. Shows nothing: returns
// what went wrong.
QList<CompanionProblem> saveHTML(const QString& pfad, const QString& dat);
// The four applet class files into the folder pfad (ending with "/"), beside the
// OFF file dat. A class file that would be the OFF file itself, or one missing
// from the resources, is not written; one that fails does not stop the others.
// Shows nothing: returns what went wrong.
QList<CompanionProblem> savejava(const QString& pfad, const QString& dat);
// One message for all the problems of one export, grouped by cause in the order
// the files come; empty when there are none.
QString companionMessage(const QList<CompanionProblem>& problems);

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
