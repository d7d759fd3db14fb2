#include "module1export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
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
    // Absolute, but not cleaned: "x/.." is the folder above where link x leads,
    // which only the system knows.
    const QString path =
        QDir::isAbsolutePath(*chosen) ? *chosen : QDir::currentPath() + QLatin1Char('/') + *chosen;
    const QString dat = QFileInfo(path).fileName();
    const QString pfad = path.left(path.size() - dat.size());
    const std::optional<kbx::SaveFailure> failure =
        kbx::saveFile(path, [](QIODevice& out) { return kbx::writeOff(out, punkt, anzpkt, linie, anzlin); });
    // The page and the class files belong to an OFF file; without one they are not written.
    if (failure && !failure->saved) {
        platform::showError(kbx::failureMessage(*failure));
        return;
    }
    QList<CompanionProblem> problems;
    if (htmlsave) problems += saveHTML(pfad, dat);
    if (javasave) problems += savejava(pfad, dat);
    // One message for the whole export.
    QStringList paragraphs;
    if (failure) paragraphs.append(kbx::failureMessage(*failure));
    if (!problems.isEmpty()) paragraphs.append(companionMessage(problems));
    if (!paragraphs.isEmpty()) platform::showError(paragraphs.join(QStringLiteral("\n\n")));
}

namespace {

enum ClassFileIndex { kViewer41, kFace, kMatrix3D, kOoglOff };

// The class files in the order the export copies them, each with its loader.
struct ClassFile {
    const char* name;
    QByteArray (*loader)();
};
constexpr std::array<ClassFile, 4> kClassFiles = {{
    {"Viewer41.class", &Viewer41},
    {"Face.class", &Face},
    {"Matrix3D.class", &Matrix3D},
    {"OOGL_OFF.class", &OOGL_OFF},
}};

// Each loader's pair of statics: what it read and whether it has tried.
struct Cache {
    QByteArray permaText;
    bool loaded = false;
};

std::array<Cache, 4>& caches() {
    static std::array<Cache, 4> all;
    return all;
}

// Reads the resource on the first call only; a failed read is not repeated, and
// its file is then left out for the rest of the run.
QByteArray load(ClassFileIndex index) {
    Cache& cache = caches()[index];
    if (cache.loaded) return cache.permaText;
    cache.loaded = true;
    QFile resource(QDir(platform::resourcesDir()).filePath(QLatin1String(kClassFiles[index].name)));
    if (resource.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = resource.readAll();
        if (resource.error() == QFileDevice::NoError) cache.permaText = bytes;
    }
    return cache.permaText;
}

}  // namespace

QByteArray Viewer41() {
    return load(kViewer41);
}
QByteArray Face() {
    return load(kFace);
}
QByteArray Matrix3D() {
    return load(kMatrix3D);
}
QByteArray OOGL_OFF() {
    return load(kOoglOff);
}

void resetClassFilesForTests() {
    caches() = {};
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

CompanionProblem problem(CompanionProblem::Kind kind, const QString& path, bool page) {
    CompanionProblem p;
    p.kind = kind;
    p.name = QFileInfo(path).fileName();
    p.page = page;
    return p;
}

// Writes one page or class file; what went wrong, if anything, goes to problems.
void saveCompanion(const QString& path, const QByteArray& bytes, bool page,
                   QList<CompanionProblem>& problems) {
    const std::optional<kbx::SaveFailure> failure = kbx::saveFile(path, bytes);
    if (!failure) return;
    CompanionProblem p = problem(CompanionProblem::Kind::NotWritten, path, page);
    p.failure = *failure;
    problems.append(p);
}

QString replacingMessage(const QStringList& names, bool page) {
    if (names.size() == 1)
        return QStringLiteral(
                   "%1 „%2“ wird nicht geschrieben.\n\nSie hätte denselben Namen wie die eben gespeicherte "
                   "OFF-Datei und würde sie ersetzen. Die OFF-Datei bleibt, wie sie geschrieben wurde.")
            .arg(page ? QStringLiteral("Die HTML-Datei") : QStringLiteral("Die Klassendatei"), names[0]);
    return QStringLiteral(
               "Die Dateien %1 werden nicht geschrieben.\n\nSie hätten denselben Namen wie die eben "
               "gespeicherte OFF-Datei und würden sie ersetzen. Die OFF-Datei bleibt, wie sie geschrieben "
               "wurde.")
        .arg(kbx::quotedList(names));
}

QString missingMessage(const QStringList& names) {
    const QString folder = QDir::toNativeSeparators(platform::resourcesDir());
    const QString which =
        names.size() == 1
            ? QStringLiteral(
                  "Die Klassendatei %1 konnte nicht kopiert werden: Sie fehlt im Ordner „%2“ oder "
                  "lässt sich nicht lesen.")
            : QStringLiteral(
                  "Die Klassendateien %1 konnten nicht kopiert werden: Sie fehlen im Ordner „%2“ oder "
                  "lassen sich nicht lesen.");
    return which.arg(kbx::quotedList(names), folder) +
           QStringLiteral(
               "\n\nDie Installation von KBX-Viewer ist unvollständig; ohne alle vier "
               "Klassendateien startet das Applet nicht.");
}

// Problems with the same cause go into one group.
bool sameCause(const CompanionProblem& a, const CompanionProblem& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != CompanionProblem::Kind::NotWritten) return true;
    // A file left behind has its own name to tell.
    return a.failure.error == b.failure.error && a.failure.inPlace == b.failure.inPlace &&
           a.failure.saved == b.failure.saved && a.failure.leftBehind.isEmpty() &&
           b.failure.leftBehind.isEmpty();
}

}  // namespace

QString companionMessage(const QList<CompanionProblem>& problems) {
    struct Group {
        CompanionProblem first;
        QStringList names;
    };
    QList<Group> groups;
    for (const CompanionProblem& p : problems) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&p](const Group& g) { return sameCause(g.first, p); });
        if (group == groups.end()) {
            groups.append(Group{p, {}});
            group = groups.end() - 1;
        }
        group->names.append(p.name);
    }
    QStringList paragraphs;
    for (const Group& g : groups) {
        switch (g.first.kind) {
            case CompanionProblem::Kind::NotWritten:
                paragraphs.append(kbx::failureMessage(g.names, g.first.failure));
                break;
            case CompanionProblem::Kind::ReplacesOffFile:
                paragraphs.append(replacingMessage(g.names, g.first.page));
                break;
            case CompanionProblem::Kind::MissingFromResources:
                paragraphs.append(missingMessage(g.names));
                break;
        }
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

QList<CompanionProblem> saveHTML(const QString& pfad, const QString& dat) {
    QList<CompanionProblem> problems;
    const QString page = pfad + kbx::appletPageBaseName(dat, datname) + QStringLiteral(".htm");
    // A page that is the OFF file it accompanies would replace it.
    if (isSameFile(page, pfad + dat))
        problems.append(problem(CompanionProblem::Kind::ReplacesOffFile, page, true));
    else
        saveCompanion(page, kbx::appletPage(dat), true, problems);
    return problems;
}

QList<CompanionProblem> savejava(const QString& pfad, const QString& dat) {
    QList<CompanionProblem> problems;
    // Each file stands by itself: one that fails does not stop the others.
    for (const ClassFile& file : kClassFiles) {
        const QString path = pfad + QLatin1String(file.name);
        if (isSameFile(path, pfad + dat)) {
            problems.append(problem(CompanionProblem::Kind::ReplacesOffFile, path, false));
            continue;
        }
        const QByteArray content = file.loader();
        // An empty class file would only keep the applet from starting, and might
        // replace a good copy in the folder: such a file is left out and reported.
        if (content.isEmpty()) {
            problems.append(problem(CompanionProblem::Kind::MissingFromResources, path, false));
            continue;
        }
        saveCompanion(path, content, false, problems);
    }
    return problems;
}

void savepic() {
    zeichnen();
    const QImage picture = kbx::canvasPicture(zebild, breite, hoehe);
    const std::optional<QString> chosen = platform::getSaveFile(QStringLiteral("bild"));
    if (!chosen || chosen->isEmpty()) return;
    // PNG whatever the name says: the name is used exactly as chosen.
    const std::optional<kbx::SaveFailure> failure =
        kbx::saveFile(*chosen, [&picture](QIODevice& out) { return picture.save(&out, "PNG"); });
    if (failure) platform::showError(kbx::failureMessage(*failure));
}

}  // namespace Module1
