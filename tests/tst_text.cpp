/*
 * Qt Test suite that pins down the behaviour of the platform text helpers: Val parsing a leading
 * number from bytes, Str formatting integers and doubles, NthField splitting on a separator, InStr
 * locating a substring, and the Windows-1252 encoder. Each data-driven pair works by a *_data slot
 * declaring typed columns and named rows, after which QTest runs the matching slot once per row
 * and QFETCH pulls that row's values by column name and type. Plain slots assert directly. The
 * round-trip slot ties Str and Val together by requiring that formatting then parsing gives back
 * the exact double.
 */
#include <QtTest>
#include <cmath>
#include <limits>

#include "platform/encoding.h"
#include "platform/text.h"

using platform::InStr;
using platform::NthField;
using platform::Str;
using platform::Val;

class TextTest : public QObject {
    Q_OBJECT
private slots:
    // Val is expected to read the longest valid leading number and ignore what follows, so "3e+x"
    // gives 3 because an exponent needs digits, and "1,5" gives 1. Blanks and tabs before the
    // number are skipped, but a tab after it ends it. Text with no number, including "nan" and
    // "inf", gives 0.
    void val_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("integer") << QByteArray("42") << 42.0;
        QTest::newRow("text after number") << QByteArray("8 Punkte") << 8.0;
        QTest::newRow("fraction") << QByteArray("2.9") << 2.9;
        QTest::newRow("negative") << QByteArray("-2.5") << -2.5;
        QTest::newRow("plus sign") << QByteArray("+7") << 7.0;
        QTest::newRow("leading point") << QByteArray(".5") << 0.5;
        QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
        QTest::newRow("exponent") << QByteArray("1.5e3") << 1500.0;
        QTest::newRow("negative exponent") << QByteArray("25E-1") << 2.5;
        QTest::newRow("bare e is text") << QByteArray("3e") << 3.0;
        QTest::newRow("e without digits") << QByteArray("3e+x") << 3.0;
        QTest::newRow("comma is not a separator") << QByteArray("1,5") << 1.0;
        QTest::newRow("leading blanks and tabs") << QByteArray(" \t 12") << 12.0;
        QTest::newRow("tab ends the number") << QByteArray("4\t5") << 4.0;
        QTest::newRow("no number") << QByteArray("abc") << 0.0;
        QTest::newRow("empty") << QByteArray("") << 0.0;
        QTest::newRow("sign only") << QByteArray("-") << 0.0;
        QTest::newRow("point only") << QByteArray(".") << 0.0;
        QTest::newRow("nan is not a number") << QByteArray("nan") << 0.0;
        QTest::newRow("inf is not a number") << QByteArray("inf") << 0.0;
        // A result too small for a double becomes 0, and a zero mantissa stays 0 even with an
        // exponent that would otherwise overflow.
        QTest::newRow("underflow") << QByteArray("1e-400") << 0.0;
        QTest::newRow("zeros with huge exponent") << QByteArray("0.000e999") << 0.0;
        QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << 1.7976931348623157e308;
    }
    void val() {
        QFETCH(QByteArray, text);
        QFETCH(double, expected);
        // The view is built from data and size so it covers exactly the row's bytes, including the
        // empty row.
        QCOMPARE(Val(std::string_view(text.constData(), text.size())), expected);
    }

    // Overflow must give a signed infinity rather than 0 or the largest double, whether it comes
    // from a huge exponent or from 400 plain digits.
    void valOverflowIsInfinite() {
        QCOMPARE(Val(std::string_view("1e400")), std::numeric_limits<double>::infinity());
        QCOMPARE(Val(std::string_view("-1e400")), -std::numeric_limits<double>::infinity());
        QCOMPARE(Val(std::string_view("1e99999999999999999999")), std::numeric_limits<double>::infinity());
        const std::string manyDigits(400, '9');
        QCOMPARE(Val(manyDigits), std::numeric_limits<double>::infinity());
    }

    // The min row matters because its magnitude has no positive qint64 counterpart, so formatting
    // it must not negate the value first.
    void strInteger_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("negative") << qint64(-17) << "-17";
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << "-9223372036854775808";
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << "9223372036854775807";
    }
    void strInteger() {
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        QCOMPARE(Str(value), expected);
    }

    // Expected strings are the shortest digits that read back as the same double, with no digit
    // grouping and with the sign of negative zero kept.
    void strDouble_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("half") << 0.5 << "0.5";
        QTest::newRow("one") << 1.0 << "1";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero reads back as itself") << -0.0 << "-0";
        QTest::newRow("negative") << -2.25 << "-2.25";
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("no grouping") << 1234567.0 << "1234567";
        // Plain decimals from 1e-5 up to below 1e15, the exponent form outside.
        QTest::newRow("100000") << 100000.0 << "100000";
        QTest::newRow("-100000") << -100000.0 << "-100000";
        QTest::newRow("120000") << 120000.0 << "120000";
        QTest::newRow("0.0001") << 0.0001 << "0.0001";
        QTest::newRow("-0.0001") << -0.0001 << "-0.0001";
        QTest::newRow("1e-5, the smallest plain") << 1e-5 << "0.00001";
        QTest::newRow("-1e-5") << -1e-5 << "-0.00001";
        QTest::newRow("digits after the zeros") << 1.2345e-5 << "0.000012345";
        // The double just below 1e-5 already switches to exponent form, whose exponent is written
        // with at least two digits, as in "e-06".
        QTest::newRow("just below 1e-5") << std::nextafter(1e-5, 0.0) << "9.999999999999999e-06";
        QTest::newRow("1e-7") << 1e-7 << "1e-07";
        QTest::newRow("a point inside the digits") << 8.090169943749475 << "8.090169943749475";
        QTest::newRow("zeros before the point") << 1.5e13 << "15000000000000";
        // The double just below 1e15 is 999999999999999.875, and its shortest round-trip form
        // "999999999999999.9" stays plain.
        QTest::newRow("just below 1e15") << std::nextafter(1e15, 0.0) << "999999999999999.9";
        QTest::newRow("-999999999999999") << -999999999999999.0 << "-999999999999999";
        QTest::newRow("1e15, the first in exponent form") << 1e15 << "1e+15";
        QTest::newRow("-1e15") << -1e15 << "-1e+15";
        // Sixteen significant digits at 1e15 or above still use exponent form.
        QTest::newRow("1234567890123456") << 1234567890123456.0 << "1.234567890123456e+15";
        QTest::newRow("1e20") << 1e20 << "1e+20";
        QTest::newRow("1e21") << 1e21 << "1e+21";
        QTest::newRow("largest") << 1.7976931348623157e308 << "1.7976931348623157e+308";
        QTest::newRow("smallest") << 5e-324 << "5e-324";
    }
    void strDouble() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(Str(value), expected);
    }

    // Every value is formatted, converted to bytes and parsed back, and must compare exactly
    // equal. QVERIFY2 prints the formatted text if one fails.
    void strDoubleRoundTrips() {
        for (const double v : {1.0 / 3.0, -123.456e-7, 6.02214076e23, 5e-324, 1.7976931348623157e308,
                               0.1 + 0.2, -1.2345678901234567e-5, 123456789012345.67, 2.0 / 3.0 * 1e-5}) {
            const QByteArray s = Str(v).toLatin1();
            QVERIFY2(Val(std::string_view(s.constData(), s.size())) == v, s.constData());
        }
    }

    // Fields are counted from 1, and only the given separator splits, so two blanks in a row make
    // an empty field. An n of 0 or past the last field gives an empty result.
    void nthField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << "1 2 3" << 1 << "1";
        QTest::newRow("third") << "1 2 3" << 3 << "3";
        QTest::newRow("beyond") << "1 2 3" << 4 << "";
        QTest::newRow("empty piece between blanks") << "1  2" << 2 << "";
        QTest::newRow("trailing blank") << "1 " << 2 << "";
        QTest::newRow("tab is not a separator") << "1\t2 3" << 1 << "1\t2";
        QTest::newRow("zero") << "1 2" << 0 << "";
        QTest::newRow("empty text") << "" << 1 << "";
    }
    void nthField() {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, expected);
        // NthField takes a byte view, so the QString is turned into Latin-1 bytes that stay alive
        // for the call, and the result is converted back.
        const QByteArray bytes = text.toLatin1();
        const std::string_view view(bytes.constData(), bytes.size());
        QCOMPARE(QString::fromLatin1(NthField(view, ' ', n)), expected);
    }

    // InStr returns a 1-based position, or 0 when the needle is not found. The "CUBE.OFF" row
    // expects a match at 5, so the search ignores case.
    void inStr() {
        QCOMPARE(InStr(QStringLiteral("wuerfel.kbx"), QStringLiteral(".")), 8);
        QCOMPARE(InStr(QStringLiteral("modell"), QStringLiteral(".")), 0);
        QCOMPARE(InStr(QStringLiteral(".off"), QStringLiteral(".off")), 1);
        QCOMPARE(InStr(QStringLiteral("CUBE.OFF"), QStringLiteral(".off")), 5);
        QCOMPARE(InStr(QString(), QStringLiteral(".off")), 0);
    }

    // lossy starts true so the test can show that a fully encodable string clears it.
    void windows1252() {
        bool lossy = true;
        // The literal is split because a hex escape would otherwise run on into the 'b' of "ber",
        // which is also a hex digit.
        QCOMPARE(platform::toWindows1252(QStringLiteral("Über €"), &lossy), QByteArray("\xDC"
                                                                                       "ber \x80"));
        QVERIFY(!lossy);
        QCOMPARE(platform::toWindows1252(QStringLiteral("a\r\n"), &lossy), QByteArray("a\r\n"));
        // Ω has no Windows-1252 code, so encoding it must set lossy.
        platform::toWindows1252(QStringLiteral("Ω"), &lossy);
        QVERIFY(lossy);
        QVERIFY(platform::hasWindows1252(U'ü'));
        QVERIFY(!platform::hasWindows1252(U'Ω'));
        // A character outside the Basic Multilingual Plane is also reported as not encodable.
        QVERIFY(!platform::hasWindows1252(U'\U0001F600'));
    }
};

// Builds main without a GUI application. The moc include that follows is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TextTest)
#include "tst_text.moc"
