#pragma once
#include "model/tables.h"

namespace kbx {

// The projection basis for elevation a1, turn a3 (radians) and zoom.
Basis computeBasis(double a1, double a3, qint64 zoom);

}  // namespace kbx
