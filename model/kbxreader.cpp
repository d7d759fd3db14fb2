#include "kbxreader.h"

#include <QBuffer>
#include <cmath>

#include "model/tables.h"
#include "platform/text.h"

namespace kbx {

namespace {

// Splits a device into lines at LF, CR LF or a lone CR. Runs of blanks are
// folded into one while reading: that is what normalising does to a data line,
// and it changes nothing else the reader looks at (the first character and Val,
// which skips blanks), so a line of many blanks costs no memory.
class LineSource {
public:
    explicit LineSource(QIODevice& device) : m_device(device) {}

    bool atEnd() {
        fill();
        return m_pos >= m_len;
    }
    bool failed() const { return m_failed; }
    qint64 lineNumber() const { return m_lineNumber; }

    // Reads the next line into line; call only when !atEnd().
    void readLine(std::string& line) {
        line.clear();
        ++m_lineNumber;
        while (fill()) {
            while (m_pos < m_len) {
                const char c = m_buffer[m_pos++];
                if (c == '\n') return;
                if (c == '\r') {
                    m_skipLf = true;
                    return;
                }
                if (c == ' ' && !line.empty() && line.back() == ' ') continue;
                line.push_back(c);
            }
        }
    }

private:
    // Makes sure unread bytes are buffered; false at the end of the data.
    bool fill() {
        for (;;) {
            if (m_pos < m_len) {
                if (m_skipLf) {
                    m_skipLf = false;
                    if (m_buffer[m_pos] == '\n') {
                        ++m_pos;
                        continue;
                    }
                }
                return true;
            }
            if (m_eof) return false;
            const qint64 n = m_device.read(m_buffer, sizeof m_buffer);
            if (n <= 0) {
                m_failed = n < 0;
                m_eof = true;
                return false;
            }
            m_pos = 0;
            m_len = n;
        }
    }

    QIODevice& m_device;
    char m_buffer[1 << 16];
    qint64 m_pos = 0;
    qint64 m_len = 0;
    qint64 m_lineNumber = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_skipLf = false;
};

class Parser {
public:
    explicit Parser(QIODevice& device) : m_lines(device) {}

    KbxResult run() {
        KbxResult result;
        KbxModel model;

        const std::optional<qint64> pointCount = readCount(QStringLiteral("Punkte"));
        if (!pointCount) return reject();
        model.points.reserve(static_cast<std::size_t>(*pointCount));
        for (qint64 i = 1; i <= *pointCount; ++i) {
            readDataLine();
            const std::string fields = normaliseBlanks(m_current);
            std::array<double, 3> point{};
            for (int j = 0; j < 3; ++j) {
                point[j] = platform::Val(platform::NthField(fields, ' ', j + 1));
                if (!std::isfinite(point[j]))
                    return reject(QStringLiteral("Eine Koordinate von Punkt %1 ist zu groß für eine "
                                                 "Gleitkommazahl.")
                                      .arg(i));
            }
            model.points.push_back(point);
        }

        const std::optional<qint64> recordCount = readCount(QStringLiteral("Linien"));
        if (!recordCount) return reject();
        model.records.reserve(static_cast<std::size_t>(*recordCount));
        for (qint64 k = 1; k <= *recordCount; ++k) {
            readDataLine();
            const std::string fields = normaliseBlanks(m_current);
            const double number = std::trunc(platform::Val(platform::NthField(fields, ' ', 1)));
            const double colour = std::trunc(platform::Val(platform::NthField(fields, ' ', 2)));
            if (!(number >= 0.0 && number <= static_cast<double>(kMaxItems)))
                return reject(QStringLiteral("Die Punktnummer %1 liegt außerhalb von 0 bis %2.")
                                  .arg(platform::Str(number))
                                  .arg(kMaxItems));
            // 2^63 itself is the first value outside the 64-bit range.
            if (!(colour >= -9223372036854775808.0 && colour < 9223372036854775808.0))
                return reject(QStringLiteral("Der Farbcode %1 ist zu groß für eine ganze 64-Bit-Zahl.")
                                  .arg(platform::Str(colour)));
            model.records.push_back({static_cast<qint64>(number), static_cast<qint64>(colour)});
        }

        if (m_lines.failed()) return readError();
        result.model = std::move(model);
        return result;
    }

private:
    // The next line that is neither empty nor a "#" comment. At the end of the
    // file the line read last stands in for it.
    void readDataLine() {
        while (!m_lines.atEnd()) {
            m_lines.readLine(m_current);
            m_currentLine = m_lines.lineNumber();
            if (!m_current.empty() && m_current.front() != '#') return;
        }
    }

    // A count line: its number truncated toward zero; a negative count reads as 0.
    std::optional<qint64> readCount(const QString& what) {
        readDataLine();
        const double value = std::trunc(platform::Val(m_current));
        if (value > static_cast<double>(kMaxItems)) {
            m_reason = QStringLiteral("Die Datei nennt %1 %2; höchstens %3 sind möglich.")
                           .arg(platform::Str(value), what)
                           .arg(kMaxItems);
            return std::nullopt;
        }
        return value > 0.0 ? static_cast<qint64>(value) : 0;
    }

    KbxResult reject(const QString& reason = QString()) {
        if (m_lines.failed()) return readError();
        KbxResult result;
        result.errorLine = m_currentLine;
        result.errorReason = reason.isEmpty() ? m_reason : reason;
        return result;
    }

    KbxResult readError() const {
        KbxResult result;
        result.errorReason = QStringLiteral("Die Datei kann nicht gelesen werden.");
        return result;
    }

    LineSource m_lines;
    std::string m_current;  // the line read last; "" before the first
    qint64 m_currentLine = 0;
    QString m_reason;
};

}  // namespace

std::string normaliseBlanks(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    if (!out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

void fillTables(const KbxModel& model, PointTable& punkt, qint64& anzpkt, LineTable& linie, qint64& anzlin) {
    punkt = {};
    linie = {};
    anzpkt = static_cast<qint64>(model.points.size());
    for (qint64 i = 1; i <= anzpkt; ++i)
        for (int j = 1; j <= 3; ++j) punkt[i][j] = model.points[i - 1][j - 1];
    anzlin = static_cast<qint64>(model.records.size());
    for (qint64 k = 1; k <= anzlin; ++k)
        for (int j = 1; j <= 2; ++j) linie[k][j] = model.records[k - 1][j - 1];
}

KbxResult parseKbx(QIODevice& device) { return Parser(device).run(); }

KbxResult parseKbx(QByteArrayView text) {
    QByteArray bytes = text.toByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseKbx(buffer);
}

}  // namespace kbx
