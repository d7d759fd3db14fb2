/*
 * Builds the HTML page that shows an OFF file through a Java applet, and the base name that page
 * is saved under. appletPage puts the OFF file's name into a quoted attribute after escaping it
 * with htmlAttributeValue. It then passes each of the eight lines through platform::toWindows1252
 * and ends each with platform::kCrLf.
 */
#include "appletfiles.h"

#include <QStringList>

#include "platform/encoding.h"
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
    // Looping over UCS-4 code points rather than UTF-16 units means a character outside the BMP
    // becomes one reference with its full value, not two surrogate numbers.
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
                // Characters Windows-1252 can hold stay literal; any other becomes a decimal
                // reference, so code point 256 gives "&#256;".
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
