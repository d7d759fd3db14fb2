#include "module1export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <array>

#include <sys/stat.h>

#include "export/appletfiles.h"
#include "export/offwriter.h"
#include "export/picture.h"
#include "export/savefile.h"
#include "model/module1.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "platform/resources.h"

namespace Module1 {

void saveoff() {
    const std::optional<QString> chosen = platform::getSaveFile(kbx::proposedOffName(datname));
    if (!chosen || chosen->isEmpty()) return;
    const QFileInfo info(*chosen);
    const QString path = info.absoluteFilePath();
    const QString dat = info.fileName();
    const QString pfad = path.left(path.size() - dat.size());
    const bool written =
        kbx::saveFile(path, [](QIODevice& out) { return kbx::writeOff(out, punkt, anzpkt, linie, anzlin); });
    // The page and the class files belong to an OFF file; without one they are not written.
    if (!written) return;
    if (htmlsave) saveHTML(pfad, dat);
    if (javasave) savejava(pfad, dat);
}

namespace {

struct ClassFile {
    explicit ClassFile(const char* fileName) : name(QLatin1String(fileName)) {}
    QString name;
    QByteArray permaText;
    bool loaded = false;
};

enum ClassFileIndex { kViewer41, kFace, kMatrix3D, kOoglOff };

// In the order the export copies them.
std::array<ClassFile, 4>& classFiles() {
    static std::array<ClassFile, 4> files = {
        ClassFile("Viewer41.class"),
        ClassFile("Face.class"),
        ClassFile("Matrix3D.class"),
        ClassFile("OOGL_OFF.class"),
    };
    return files;
}

// Reads the resource on the first call only; a failed read is not repeated, and
// its file is then left out for the rest of the run.
QByteArray load(ClassFile& file) {
    if (file.loaded) return file.permaText;
    file.loaded = true;
    QFile resource(QDir(platform::resourcesDir()).filePath(file.name));
    if (resource.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = resource.readAll();
        if (resource.error() == QFileDevice::NoError) file.permaText = bytes;
    }
    return file.permaText;
}

}  // namespace

QByteArray Viewer41() {
    return load(classFiles()[kViewer41]);
}
QByteArray Face() {
    return load(classFiles()[kFace]);
}
QByteArray Matrix3D() {
    return load(classFiles()[kMatrix3D]);
}
QByteArray OOGL_OFF() {
    return load(classFiles()[kOoglOff]);
}

void resetClassFilesForTests() {
    for (ClassFile& file : classFiles()) {
        file.permaText.clear();
        file.loaded = false;
    }
}

namespace {

// Whether the two paths name one file: the same path, or, for files that exist,
// the same file under another name (a link, or letter case on a file system that
// ignores it).
bool isSameFile(const QString& a, const QString& b) {
    if (QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath()) return true;
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A page or class file that is the OFF file it accompanies would replace it: it
// is left out, and the user is told which and why. Its name stays as it is.
bool replacesTheOffFile(const QString& companion, const QString& off, const QString& what) {
    if (!isSameFile(companion, off)) return false;
    platform::showError(
        QStringLiteral(
            "%1 „%2“ wird nicht geschrieben.\n\nSie hätte denselben Namen wie die eben gespeicherte "
            "OFF-Datei und würde sie ersetzen. Die OFF-Datei bleibt, wie sie geschrieben wurde.")
            .arg(what, QFileInfo(companion).fileName()));
    return true;
}

// "„A“", "„A“ und „B“", "„A“, „B“ und „C“".
QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) quoted.append(QStringLiteral("„%1“").arg(name));
    const QString last = quoted.takeLast();
    return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last;
}

void reportMissingClassFiles(const QStringList& names) {
    const QString folder = QDir::toNativeSeparators(platform::resourcesDir());
    const QString which =
        names.size() == 1
            ? QStringLiteral(
                  "Die Klassendatei %1 konnte nicht kopiert werden: Sie fehlt im Ordner „%2“ oder "
                  "lässt sich nicht lesen.")
            : QStringLiteral(
                  "Die Klassendateien %1 konnten nicht kopiert werden: Sie fehlen im Ordner „%2“ oder "
                  "lassen sich nicht lesen.");
    platform::showError(
        which.arg(quotedList(names), folder) +
        QStringLiteral("\n\nDie Installation von KBX-Viewer ist unvollständig; ohne alle vier "
                       "Klassendateien startet das Applet nicht."));
}

}  // namespace

void saveHTML(const QString& pfad, const QString& dat) {
    const QString page = pfad + kbx::appletPageBaseName(dat, datname) + QStringLiteral(".htm");
    if (replacesTheOffFile(page, pfad + dat, QStringLiteral("Die HTML-Datei"))) return;
    kbx::saveFile(page, kbx::appletPage(dat));
}

void savejava(const QString& pfad, const QString& dat) {
    QStringList missing;
    // Each file stands by itself: one that fails does not stop the others.
    for (ClassFile& file : classFiles()) {
        const QString path = pfad + file.name;
        if (replacesTheOffFile(path, pfad + dat, QStringLiteral("Die Klassendatei"))) continue;
        const QByteArray content = load(file);
        // An empty class file would only keep the applet from starting, and might
        // replace a good copy in the folder: such a file is left out and reported.
        if (content.isEmpty()) {
            missing.append(file.name);
            continue;
        }
        kbx::saveFile(path, content);
    }
    if (!missing.isEmpty()) reportMissingClassFiles(missing);
}

void savepic() {
    zeichnen();
    const QImage picture = kbx::canvasPicture(zebild, breite, hoehe);
    const std::optional<QString> chosen = platform::getSaveFile(QStringLiteral("bild"));
    if (!chosen || chosen->isEmpty()) return;
    // PNG whatever the name says: the name is used exactly as chosen.
    kbx::saveFile(*chosen, [&picture](QIODevice& out) { return picture.save(&out, "PNG"); });
}

}  // namespace Module1
