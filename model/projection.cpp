#include "projection.h"

#include <cmath>

namespace kbx {

Basis computeBasis(double a1, double a3, qint64 zoom) {
    // Steps and grouping as the view has always computed them: the sine of the
    // elevation is negated before it is multiplied, so results match bit for bit.
    Basis basis{};
    const double z = static_cast<double>(zoom);
    const double t = (-std::sin(a1)) * z;
    basis[1][1] = std::cos(a3) * z;
    basis[1][2] = std::sin(a3) * t;
    basis[2][1] = (-std::sin(a3)) * z;
    basis[2][2] = std::cos(a3) * t;
    basis[3][1] = 0.0;
    basis[3][2] = (-std::cos(a1)) * z;
    return basis;
}

}  // namespace kbx
