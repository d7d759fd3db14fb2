/*
 * Converts text to Windows-1252 bytes with Qt's encoder, and tests a single character by whether
 * encoding it reports an error.
 */
#include "encoding.h"

#include <QStringEncoder>

namespace platform {

QByteArray toWindows1252(const QString& text, bool* lossy) {
    QStringEncoder encoder("windows-1252");
    Q_ASSERT(encoder.isValid());
    QByteArray bytes = encoder.encode(text);
    if (lossy) *lossy = encoder.hasError();
    return bytes;
}

bool hasWindows1252(char32_t codePoint) {
    bool lossy = false;
    toWindows1252(QString::fromUcs4(&codePoint, 1), &lossy);
    return !lossy;
}

}  // namespace platform
