#include "appletfiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <array>

#include "export/module1export.h"
#include "export/savefile.h"
#include "model/module1.h"
#include "platform/encoding.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace kbx {

QString appletPageBaseName(const QString& dat, const QString& datname) {
    // The last four characters go wherever ".off" was found ("a.off.txt" gives "a.off").
    if (platform::InStr(dat, QStringLiteral(".off")) > 0) return dat.left(dat.size() - 4);
    return datname;
}

QString htmlAttributeValue(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
            case U'&':
                out += QStringLiteral("&amp;");
                break;
            case U'"':
                out += QStringLiteral("&quot;");
                break;
            case U'<':
                out += QStringLiteral("&lt;");
                break;
            case U'>':
                out += QStringLiteral("&gt;");
                break;
            default:
                if (platform::hasWindows1252(c))
                    out += QString::fromUcs4(&c, 1);
                else
                    out += QStringLiteral("&#%1;").arg(static_cast<quint32>(c));
        }
    }
    return out;
}

QByteArray appletPage(const QString& dat) {
    const QStringList lines = {
        QStringLiteral("<HTML>"),
        QStringLiteral("<HEAD>"),
        QStringLiteral("<TITLE>OFF-Viewer</TITLE>"),
        QStringLiteral("</HEAD>"),
        QStringLiteral("<BODY>"),
        QStringLiteral("<CENTER><APPLET code=\"Viewer41.class\" WIDTH=\"640\" HEIGHT=\"480\">"
                       "<PARAM name=model value=\"") +
            htmlAttributeValue(dat) + QStringLiteral("\"></APPLET></CENTER>"),
        QStringLiteral("</BODY>"),
        QStringLiteral("</HTML>"),
    };
    QByteArray page;
    for (const QString& line : lines) {
        page += platform::toWindows1252(line);
        page += platform::kCrLf;
    }
    return page;
}

}  // namespace kbx

namespace Module1 {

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
// its file is then written empty for the rest of the run.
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

void saveHTML(const QString& pfad, const QString& dat) {
    kbx::saveFile(pfad + kbx::appletPageBaseName(dat, datname) + QStringLiteral(".htm"),
                  kbx::appletPage(dat));
}

void savejava(const QString& pfad) {
    // Each file stands by itself: one that fails does not stop the others.
    for (ClassFile& file : classFiles()) kbx::saveFile(pfad + file.name, load(file));
}

}  // namespace Module1
