/*
 * Checks kbx::computeBasis, which turns an elevation angle a1, a turn angle a3 and an integer zoom
 * into a Basis whose rows 1 to 3 hold the screen offset of the x, y and z axes in columns 1 and 2.
 * A data-driven test compares each axis with expected offsets within a tolerance. A second test
 * demands the exact double that one particular grouping of the products gives. A third checks that
 * doubling the zoom doubles every entry exactly.
 */
#include <QtTest>
#include <cmath>
#include <numbers>

#include "model/projection.h"
#include "tests/compareexactly.h"

using Row = QPair<double, double>;

namespace {

constexpr double kQuarter = std::numbers::pi / 2;

bool near(double a, double b) {
    // The tolerance scales with the expected value but never drops below an absolute 1e-12. For b
    // = 10 a difference up to 1e-11 passes; for b = 0 only up to 1e-12. It is needed because sin
    // and cos of a quarter turn leave tiny non-zero residues where the rows expect 0.
    return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b));
}

}  // namespace

class ProjectionTest : public QObject {
    Q_OBJECT
private slots:
    void basis_data() {
        QTest::addColumn<double>("a1");
        QTest::addColumn<double>("a3");
        QTest::addColumn<qint64>("zoom");
        QTest::addColumn<Row>("x");
        QTest::addColumn<Row>("y");
        QTest::addColumn<Row>("z");

        QTest::newRow("side view, zoom 10: y points away, z up")
            << 0.0 << 0.0 << qint64(10) << Row{10, 0} << Row{0, 0} << Row{0, -10};
        QTest::newRow("doubled zoom") << 0.0 << 0.0 << qint64(20) << Row{20, 0} << Row{0, 0} << Row{0, -20};
        QTest::newRow("elevation a quarter turn: seen from above, z hardly moves")
            << kQuarter << 0.0 << qint64(10) << Row{10, 0} << Row{0, -10} << Row{0, 0};
        QTest::newRow("turned a quarter about z: x points away, y to the left")
            << 0.0 << kQuarter << qint64(10) << Row{0, 0} << Row{-10, 0} << Row{0, -10};
        // The start view spells out the formulas. With a1 = 0.3925 and a3 = -0.785 at zoom 10, the
        // x axis lands near (7.07, 2.70) and the z axis near (0, -9.24).
        const double a1 = 0.3925, a3 = -0.785, s1 = std::sin(a1), c1 = std::cos(a1);
        const double s3 = std::sin(a3), c3 = std::cos(a3);
        QTest::newRow("start view") << a1 << a3 << qint64(10) << Row{10 * c3, -10 * s1 * s3}
                                    << Row{-10 * s3, -10 * s1 * c3} << Row{0, -10 * c1};
        // Past a quarter turn cos(2.0) is negative, so -cos gives a positive screen y and the z
        // axis points down the screen.
        QTest::newRow("elevation beyond a quarter turn: z points down")
            << 2.0 << 0.0 << qint64(1) << Row{1, 0} << Row{0, -std::sin(2.0)} << Row{0, -std::cos(2.0)};
    }

    void basis() {
        QFETCH(double, a1);
        QFETCH(double, a3);
        QFETCH(qint64, zoom);
        QFETCH(Row, x);
        QFETCH(Row, y);
        QFETCH(Row, z);
        const kbx::Basis b = kbx::computeBasis(a1, a3, zoom);
        // Entry 0 is a placeholder so that expected[a] lines up with basis rows 1 to 3.
        const Row expected[] = {{0, 0}, x, y, z};
        for (int a = 1; a <= 3; ++a) {
            QVERIFY2(near(b[a][1], expected[a].first) && near(b[a][2], expected[a].second),
                     qPrintable(QStringLiteral("axis %1: (%2, %3), expected (%4, %5)")
                                    .arg(a)
                                    .arg(b[a][1])
                                    .arg(b[a][2])
                                    .arg(expected[a].first)
                                    .arg(expected[a].second)));
        }
        // Column 0 of every row and the whole of row 0 must stay zero.
        for (int i = 0; i <= 3; ++i) QCOMPARE(b[i][0], 0.0);
        QCOMPARE(b[0], (std::array<double, 3>{0, 0, 0}));
    }

    // Each product grouped as the view must group it: the elevation's sine negated, times
    // the zoom, then times the turn's sine or cosine. At zoom 3 and the start angles each
    // other grouping gives another double, and one that the user sees: a point at
    // x = -77.057671371169135 would draw its dot a pixel row lower.
    void productsGroupedAsWritten() {
        const double a1 = 0.3925, a3 = -0.785, z = 3;
        const double s1 = std::sin(a1), s3 = std::sin(a3), c3 = std::cos(a3);
        const double t = (-s1) * z;
        const double expected12 = s3 * t, expected22 = c3 * t;
        // Else the angles and the zoom could not tell the groupings apart.
        for (const double other : {(s3 * -s1) * z, (s3 * z) * -s1}) QVERIFY(other != expected12);
        for (const double other : {(c3 * -s1) * z, (c3 * z) * -s1}) QVERIFY(other != expected22);
        // The zoom goes in as the integer 3, equal to z above, so the order of multiplication is
        // the only thing that can differ.
        const kbx::Basis b = kbx::computeBasis(a1, a3, 3);
        COMPARE_EXACTLY(b[1][2], expected12);
        COMPARE_EXACTLY(b[2][2], expected22);
        // The unmixed entries hold one product each, so their grouping is fixed; they are compared
        // exactly as well.
        COMPARE_EXACTLY(b[1][1], c3 * z);
        COMPARE_EXACTLY(b[2][1], (-s3) * z);
        COMPARE_EXACTLY(b[3][2], (-std::cos(a1)) * z);
    }

    void doublingTheZoomDoublesEveryEntry() {
        // One pair has a3 beyond a full turn. Multiplying by 2 is exact in binary floating point.
        // With the zoom multiplied in first, as checked above, every entry must therefore double
        // exactly, not just closely.
        for (const auto& [a1, a3] : {std::pair{0.3925, -0.785}, {1.0, 2.5}, {-0.4, 7.0}}) {
            const kbx::Basis once = kbx::computeBasis(a1, a3, 7);
            const kbx::Basis twice = kbx::computeBasis(a1, a3, 14);
            for (int a = 1; a <= 3; ++a)
                for (int c = 1; c <= 2; ++c) QCOMPARE(twice[a][c], 2 * once[a][c]);
        }
    }
};

QTEST_GUILESS_MAIN(ProjectionTest)
#include "tst_projection.moc"
