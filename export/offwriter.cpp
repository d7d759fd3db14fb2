#include "offwriter.h"

#include <algorithm>

#include "platform/encoding.h"
#include "platform/text.h"

namespace kbx {

namespace {

// An OFF line under construction. Everything the writer produces is ASCII, so
// these bytes are already the Windows-1252 text.
class Line {
public:
    Line& operator<<(const char* text) {
        m_bytes.append(text);
        return *this;
    }
    Line& operator<<(qint64 value) {
        m_bytes.append(platform::StrTo(m_buffer.data(), m_buffer.size(), value));
        return *this;
    }
    Line& operator<<(double value) {
        m_bytes.append(platform::StrTo(m_buffer.data(), m_buffer.size(), value));
        return *this;
    }
    // Ends the line with CR LF and writes it; false when the device failed.
    bool writeTo(QIODevice& out) {
        m_bytes.append(platform::kCrLf);
        const bool ok = out.write(m_bytes) == m_bytes.size();
        m_bytes.clear();
        return ok;
    }

private:
    QByteArray m_bytes;
    std::array<char, 64> m_buffer{};
};

}  // namespace

QString proposedOffName(const QString& datname) {
    const qint64 p = platform::InStr(datname, QStringLiteral("."));
    const QString base = p > 0 ? datname.left(p - 1) : datname;
    return base + QStringLiteral(".off");
}

std::array<double, 3> offColour(qint64 code) {
    const double intensity = (code & 8) ? 0.5 : 0.0;
    return {((code & 4) ? 0.5 : 0.0) + intensity, ((code & 2) ? 0.5 : 0.0) + intensity,
            ((code & 1) ? 0.5 : 0.0) + intensity};
}

bool isOffFace(const LineTable& linie, qint64 k, qint64 anzpkt) {
    // Point 0 (the model origin) and numbers above the count have no vertex line:
    // a face naming them would make the file invalid.
    const auto isVertex = [anzpkt](qint64 p) { return p >= 1 && p <= anzpkt; };
    return linie[k][2] > 0 && isVertex(linie[k - 1][1]) && isVertex(linie[k][1]);
}

bool writeOff(QIODevice& out, const PointTable& punkt, qint64 anzpkt, const LineTable& linie, qint64 anzlin) {
    anzpkt = std::clamp<qint64>(anzpkt, 0, kMaxItems);
    anzlin = std::clamp<qint64>(anzlin, 0, kMaxItems);
    // Counted in a pass of its own so that every line goes out as soon as it is formed.
    qint64 faces = 0;
    for (qint64 k = 2; k <= anzlin; ++k)
        if (isOffFace(linie, k, anzpkt)) ++faces;

    Line line;
    if (!(line << "OFF").writeTo(out)) return false;
    if (!(line << anzpkt << " " << faces << " 99").writeTo(out)) return false;
    for (qint64 i = 1; i <= anzpkt; ++i) {
        if (!(line << punkt[i][1] << " " << punkt[i][2] << " " << punkt[i][3]).writeTo(out)) return false;
    }
    for (qint64 k = 2; k <= anzlin; ++k) {
        if (!isOffFace(linie, k, anzpkt)) continue;
        const auto [red, green, blue] = offColour(linie[k][2]);
        line << "2 " << linie[k - 1][1] - 1 << " " << linie[k][1] - 1;
        if (!(line << " " << red << " " << green << " " << blue).writeTo(out)) return false;
    }
    return true;
}

}  // namespace kbx
