#pragma once
// The shapes of the model and view tables. Row 0 and column 0 stay 0, so point
// number 0 is the model origin.
#include <QtGlobal>
#include <array>

namespace kbx {

inline constexpr qint64 kMaxItems = 3000;  // points and line records alike

// Row i: point number i; columns 1, 2, 3: x, y, z.
using PointTable = std::array<std::array<double, 4>, kMaxItems + 1>;
// Row k: line record k; column 1: point number, column 2: colour code.
using LineTable = std::array<std::array<qint64, 3>, kMaxItems + 1>;
// Row a (1 x, 2 y, 3 z): canvas x offset (column 1) and y offset (column 2) of one unit.
using Basis = std::array<std::array<double, 3>, 4>;

}  // namespace kbx
