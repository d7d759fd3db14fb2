#include "kbxreader.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>

#include "model/tables.h"
#include "platform/text.h"

namespace kbx {

namespace {

// Splits a device into lines at LF, CR LF or a lone CR. Runs of blanks are
// folded into one while reading: that is what normalising does to a data line,
// and it changes nothing else the reader looks at (the first character and Val,
// which skips blanks), so a line of many blanks costs no memory. A line keeps at
// most kMaxLineLength characters, so no line, however long, costs more.
class LineSource {
public:
    explicit LineSource(QIODevice& device) : m_device(device) {}

    bool atEnd() {
        fill();
        return m_pos >= m_len;
    }
    bool failed() const { return m_failed; }
    qint64 lineNumber() const { return m_lineNumber; }

    // Reads the next line into line; call only when !atEnd(). False when the line is
    // longer than kMaxLineLength: line holds its start, and the rest is left unread
    // (skipRest() drops it).
    bool readLine(std::string& line) {
        line.clear();
        ++m_lineNumber;
        while (fill()) {
            while (m_pos < m_len) {
                const char c = m_buffer[m_pos];
                if (c == '\n' || c == '\r') {
                    ++m_pos;
                    m_skipLf = c == '\r';
                    return true;
                }
                if (c != ' ' || line.empty() || line.back() != ' ') {
                    if (line.size() == kMaxLineLength) return false;
                    line.push_back(c);
                }
                ++m_pos;
            }
        }
        return true;
    }

    // Drops what is left of the current line, its line end included.
    void skipRest() {
        while (fill()) {
            const char* begin = m_buffer + m_pos;
            const char* end = m_buffer + m_len;
            const char* stop = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
            m_pos += stop - begin;
            if (stop != end) {
                ++m_pos;
                m_skipLf = *stop == '\r';
                return;
            }
        }
    }

private:
    // Makes sure unread bytes are buffered; false at the end of the data.
    bool fill() {
        if (!m_started) {
            m_started = true;
            skipByteOrderMark();
        }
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
            m_pos = 0;
            m_len = 0;
            if (!readMore()) return false;
        }
    }

    // Appends what the device gives to the buffer; false at its end.
    bool readMore() {
        const qint64 n = m_device.read(m_buffer + m_len, static_cast<qint64>(sizeof m_buffer) - m_len);
        if (n <= 0) {
            m_failed = n < 0;
            m_eof = true;
            return false;
        }
        m_len += n;
        return true;
    }

    // Editors on Windows start a UTF-8 file with a byte-order mark: it belongs to no line.
    void skipByteOrderMark() {
        static constexpr char kMark[] = "\xEF\xBB\xBF";
        while (m_len < 3 && readMore()) {
        }
        if (m_len >= 3 && std::equal(kMark, kMark + 3, m_buffer)) m_pos = 3;
    }

    QIODevice& m_device;
    char m_buffer[1 << 16];
    qint64 m_pos = 0;
    qint64 m_len = 0;
    qint64 m_lineNumber = 0;
    bool m_started = false;
    bool m_eof = false;
    bool m_failed = false;
    bool m_skipLf = false;
};

// A number in a message, after a blank; nothing for one too large for a Double,
// which a message never shows as "inf".
QString spaced(double value) {
    return std::isfinite(value) ? QLatin1Char(' ') + platform::Str(value) : QString();
}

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
            if (!readDataLine()) return reject();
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
            if (!readDataLine()) return reject();
            const std::string fields = normaliseBlanks(m_current);
            const double number = std::trunc(platform::Val(platform::NthField(fields, ' ', 1)));
            const double colour = std::trunc(platform::Val(platform::NthField(fields, ' ', 2)));
            if (!(number >= 0.0 && number <= static_cast<double>(kMaxItems)))
                return reject(QStringLiteral("Die Punktnummer%1 liegt außerhalb von 0 bis %2.")
                                  .arg(spaced(number))
                                  .arg(kMaxItems));
            // 2^63 itself is the first value outside the 64-bit range.
            if (!(colour >= -9223372036854775808.0 && colour < 9223372036854775808.0))
                return reject(QStringLiteral("Der Farbcode%1 ist zu groß für eine ganze 64-Bit-Zahl.")
                                  .arg(spaced(colour)));
            model.records.push_back({static_cast<qint64>(number), static_cast<qint64>(colour)});
        }

        if (m_lines.failed()) return readError();
        result.model = std::move(model);
        return result;
    }

private:
    // The next line that is neither empty nor a "#" comment. At the end of the
    // file the line read last stands in for it. False, with the reason set, when
    // that line is longer than kMaxLineLength: no model has such a line, and
    // reading it whole would cost memory without bound.
    bool readDataLine() {
        while (!m_lines.atEnd()) {
            m_currentTooLong = !m_lines.readLine(m_current);
            m_currentLine = m_lines.lineNumber();
            if (!m_current.empty() && m_current.front() != '#') break;
            if (m_currentTooLong) m_lines.skipRest();
        }
        if (m_currentTooLong)
            m_reason = QStringLiteral("Die Zeile ist länger als 1 MiB; höchstens %1 Zeichen sind möglich.")
                           .arg(kMaxLineLength);
        return !m_currentTooLong;
    }

    // A count line: its number truncated toward zero; a negative count reads as 0.
    std::optional<qint64> readCount(const QString& what) {
        if (!readDataLine()) return std::nullopt;
        const double value = std::trunc(platform::Val(m_current));
        if (value > static_cast<double>(kMaxItems)) {
            const QString count =
                std::isfinite(value) ? platform::Str(value) : QStringLiteral("mehr als %1").arg(kMaxItems);
            m_reason = QStringLiteral("Die Datei nennt %1 %2; höchstens %3 sind möglich.")
                           .arg(count, what)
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
    bool m_currentTooLong = false;  // m_current holds only the start of its line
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

KbxResult parseKbx(QIODevice& device) {
    return Parser(device).run();
}

KbxResult parseKbx(QByteArrayView text) {
    QByteArray bytes = text.toByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseKbx(buffer);
}

}  // namespace kbx
