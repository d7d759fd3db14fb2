#pragma once
#include <QtTest>

// Doubles whose exact value is the point: QCOMPARE would allow a few units in the last place.
#define COMPARE_EXACTLY(actual, expected)                                          \
    QVERIFY2((actual) == (expected), qPrintable(QStringLiteral("%1 is %2, not %3") \
                                                    .arg(QLatin1String(#actual))   \
                                                    .arg(actual, 0, 'g', 17)       \
                                                    .arg(expected, 0, 'g', 17)))
