#pragma once
// Reading a KBX model: comment lines, a point count, point lines, a line-record
// count and line records. The parse is pure: it fills a model value that the
// caller puts in place only when the whole file was accepted.
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/tables.h"

namespace kbx {

// No line of a model is longer (after runs of blanks are folded): a longer data
// line is rejected, and a comment line costs no more memory however long it is.
inline constexpr std::size_t kMaxLineLength = std::size_t(1) << 20;

struct KbxModel {
    std::vector<std::array<double, 3>> points;   // point number i is points[i - 1]
    std::vector<std::array<qint64, 2>> records;  // record k: point number, colour code
};

struct KbxResult {
    std::optional<KbxModel> model;  // empty when the file was rejected
    qint64 errorLine = 0;           // 1-based line the rejection refers to, 0 for the file as a whole
    QString errorReason;            // German, for the user
};

KbxResult parseKbx(QIODevice& device);
KbxResult parseKbx(QByteArrayView text);

// The model as the program holds it: rows 1.. of the tables, every other row cleared,
// so no point of an earlier file can show through a record of this one.
void fillTables(const KbxModel& model, PointTable& punkt, qint64& anzpkt, LineTable& linie, qint64& anzlin);

// A data line's fields: every run of blanks becomes one blank, then one leading blank is dropped.
std::string normaliseBlanks(std::string_view line);

}  // namespace kbx
