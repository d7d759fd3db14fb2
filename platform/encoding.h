#pragma once
// Text files of the program are Windows-1252 with CR LF line ends.
#include <QByteArray>
#include <QString>

namespace platform {

inline constexpr char kCrLf[] = "\r\n";

// The text in Windows-1252. Characters without a Windows-1252 byte become "?"
// and set *lossy when it is given.
QByteArray toWindows1252(const QString& text, bool* lossy = nullptr);

// Whether the character has a byte in Windows-1252.
bool hasWindows1252(char32_t codePoint);

}  // namespace platform
