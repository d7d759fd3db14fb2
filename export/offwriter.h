#pragma once
// The OFF file: "OFF", the counts line, one vertex per point and one coloured
// two-vertex face per drawn segment of the pen path.
#include <QIODevice>
#include <QString>
#include <array>

#include "model/tables.h"

namespace kbx {

// The name the save dialog proposes: datname up to its first ".", then ".off".
QString proposedOffName(const QString& datname);

// Red, green and blue of a face, 0, 0.5 or 1 each, from the low four bits of the
// colour code: 8 adds 0.5 to all three, 4 to red, 2 to green, 1 to blue.
std::array<double, 3> offColour(qint64 code);

// Whether line record k (from 2 on) becomes a face: its colour code is greater
// than 0 and both ends are vertices of the file.
bool isOffFace(const LineTable& linie, qint64 k, qint64 anzpkt);

// Writes the model as OFF (ASCII, CR LF after every line). False when the device
// did not take every byte.
bool writeOff(QIODevice& out, const PointTable& punkt, qint64 anzpkt, const LineTable& linie, qint64 anzlin);

}  // namespace kbx
