#pragma once
// The applet page that shows an OFF file, and the names and text it is made of.
#include <QByteArray>
#include <QString>

namespace kbx {

// The page's name without ".htm": dat less its last four characters when it
// contains ".off" (in any letter case), otherwise datname as it is.
QString appletPageBaseName(const QString& dat, const QString& datname);

// The text as the value of a quoted HTML attribute in a Windows-1252 page:
// & " < > as entities, characters without a Windows-1252 byte as &#N;.
QString htmlAttributeValue(const QString& text);

// The eight-line page (Windows-1252, CR LF) that shows the OFF file dat.
QByteArray appletPage(const QString& dat);

}  // namespace kbx
