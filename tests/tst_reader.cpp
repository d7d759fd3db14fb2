/*
 * Tests kbx::parseKbx, which reads a point count, that many point lines of three coordinates, a
 * record count and that many records of point number and colour code. The result is either a model
 * or an error line with a reason. Data-driven tests feed byte arrays and compare the points and
 * records, or the rejected line and a fragment of its reason. Other tests feed long input, devices
 * that trickle or never end, and the example files. normaliseBlanks, the blank folding behind the
 * 1 MiB line limit, is tested on its own.
 */
#include <QtTest>

#include "model/kbxreader.h"
#include "tests/trickledevice.h"

using Points = QList<QList<double>>;
using Records = QList<QList<qint64>>;

namespace {

// Flattens the points into plain lists so that QCOMPARE can print them; only the first three
// entries of each point are taken.
Points pointsOf(const kbx::KbxModel& m) {
    Points out;
    for (const auto& p : m.points) out.append({p[0], p[1], p[2]});
    return out;
}

// Same for records: point number, then colour code.
Records recordsOf(const kbx::KbxModel& m) {
    Records out;
    for (const auto& r : m.records) out.append({r[0], r[1]});
    return out;
}

constexpr qsizetype kMiB = 1024 * 1024;

// A data line's limit: 1 MiB after blanks are folded.
QByteArray lineOfLength(const QByteArray& start, qsizetype length) {
    // Pads with 'x' so that the line is exactly length bytes, start included; length must be at
    // least the size of start. The padding sticks to the last field, so "1 2 3xxx" still reads as
    // 1, 2, 3, because text after a number is ignored.
    return start + QByteArray(length - start.size(), 'x');
}

// A file that never ends: the same byte again and again, counted. It stops after
// kCap bytes only so that a reader that does not stop cannot run forever.
class EndlessDevice : public QIODevice {
public:
    // Unbuffered stops QIODevice from reading ahead into its own buffer, so served() counts only
    // the bytes the reader pulled.
    explicit EndlessDevice(char byte) : m_byte(byte) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 served() const { return m_served; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Once kCap bytes are out, readData returns 0, so a reader that ignores the line limit
        // ends after 256 MiB.
        const qint64 n = std::min(maxSize, kCap - m_served);
        std::fill_n(data, n, m_byte);
        m_served += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kCap = 256 * kMiB;
    char m_byte;
    qint64 m_served = 0;
};

}  // namespace

class ReaderTest : public QObject {
    Q_OBJECT
private slots:
    void parses_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Points>("points");
        QTest::addColumn<Records>("records");

        QTest::newRow("minimal") << QByteArray("1\n0 0 1\n1\n1 15\n") << Points{{0, 0, 1}}
                                 << Records{{1, 15}};
        QTest::newRow("comments and empty lines anywhere")
            << QByteArray("# a model\n\n1\n#x\n0 0 1\n\n# records\n1\n#\n1 15\n# end\n") << Points{{0, 0, 1}}
            << Records{{1, 15}};
        QTest::newRow("count with text after it")
            << QByteArray("2 Punkte\n1 2 3\n4 5 6\n0 Linien\n") << Points{{1, 2, 3}, {4, 5, 6}} << Records{};
        // "2.9" gives 2 points. The third point line "3 3 3" then serves as the record count 3.
        // "0", plus two repeats of it at end of file, gives three {0, 0} records.
        QTest::newRow("count truncated") << QByteArray("2.9\n1 1 1\n2 2 2\n3 3 3\n0\n")
                                         << Points{{1, 1, 1}, {2, 2, 2}} << Records(3, QList<qint64>{0, 0});
        QTest::newRow("count with leading blanks")
            << QByteArray("   1\n7 8 9\n \t0\n") << Points{{7, 8, 9}} << Records{};
        QTest::newRow("runs of blanks and a trailing blank")
            << QByteArray("1\n    1    -2.5   3e1 \n0\n") << Points{{1, -2.5, 30}} << Records{};
        // Tabs are not separators: the whole line is one field, its leading number 1 is taken and
        // the rest is ignored.
        QTest::newRow("tabs do not separate")
            << QByteArray("1\n1\t2\t3\n0\n") << Points{{1, 0, 0}} << Records{};
        QTest::newRow("missing fields are 0")
            << QByteArray("1\n4 5\n1\n1\n") << Points{{4, 5, 0}} << Records{{1, 0}};
        QTest::newRow("extra fields and text ignored")
            << QByteArray("1\n1 2 3 4 5\n1\n1x 2y 3\n") << Points{{1, 2, 3}} << Records{{1, 2}};
        // A line of blanks only is not skipped like an empty line; it is a point or record with
        // every field 0.
        QTest::newRow("blank-only lines are data")
            << QByteArray("1\n   \n1\n \n") << Points{{0, 0, 0}} << Records{{0, 0}};
        QTest::newRow("blank-only count line is 0")
            << QByteArray("  \n1\n2 3\n") << Points{} << Records{{2, 3}};
        // Only a '#' in the first column marks a comment. Once the leading blank is dropped, "#1"
        // is a field that reads as 0.
        QTest::newRow("hash after a blank is data")
            << QByteArray("1\n #1 2 3\n0\n") << Points{{0, 2, 3}} << Records{};
        QTest::newRow("records truncated toward zero") << QByteArray("0\n3\n3.7 2.2\n2 -2.5\n-0.9 -15.99\n")
                                                       << Points{} << Records{{3, 2}, {2, -2}, {0, -15}};
        // The negative count reads as 0 points, so the next line is already the record count.
        QTest::newRow("negative count reads as 0")
            << QByteArray("-5\n2\n1 4\n2 4\n") << Points{} << Records{{1, 4}, {2, 4}};
        // Reading stops after the counted records, so the 1e999 line, which would be rejected, is
        // never parsed.
        QTest::newRow("lines after the last record are not read")
            << QByteArray("0\n1\n0 1\n1e999 1e999 1e999\n9999 1\n") << Points{} << Records{{0, 1}};
        // There are three point lines for a count of 4. The last line, "7 8 9", is served again
        // for point 4, then as the record count 7, then as each of the seven records {7, 8}.
        QTest::newRow("end of file repeats the last line")
            << QByteArray("4\n1 2 3\n4 5 6\n7 8 9\n") << Points{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {7, 8, 9}}
            << Records(7, QList<qint64>{7, 8});
        // The comment served again at end of file yields no records, not an error.
        QTest::newRow("end of file after a comment repeats the comment")
            << QByteArray("1\n1 2 3\n# only this\n") << Points{{1, 2, 3}} << Records{};
        QTest::newRow("empty file") << QByteArray() << Points{} << Records{};
        QTest::newRow("only comments") << QByteArray("# nothing\n\n#\n") << Points{} << Records{};
        QTest::newRow("CR LF line ends")
            << QByteArray("1\r\n0 0 1\r\n\r\n1\r\n1 15\r\n") << Points{{0, 0, 1}} << Records{{1, 15}};
        QTest::newRow("CR line ends")
            << QByteArray("1\r0 0 1\r\r1\r1 15") << Points{{0, 0, 1}} << Records{{1, 15}};
        QTest::newRow("mixed line ends")
            << QByteArray("1\r\n0 0 1\r1\n1 15") << Points{{0, 0, 1}} << Records{{1, 15}};
        // A point line of exactly kMiB bytes is accepted; one byte more is rejected in
        // rejects_data.
        QTest::newRow("a point line of exactly 1 MiB")
            << QByteArray("1\n" + lineOfLength("1 2 3", kMiB) + "\n0\n") << Points{{1, 2, 3}} << Records{};
        // "1", 3 MiB of blanks and a line of kMiB - 2 bytes fold to "1 " plus kMiB - 2 bytes. That
        // is exactly kMiB, so the line passes.
        QTest::newRow("runs of blanks count once toward 1 MiB")
            << QByteArray("1\n1" + QByteArray(3 * kMiB, ' ') + lineOfLength("2 3", kMiB - 2) + "\n0\n")
            << Points{{1, 2, 3}} << Records{};
        // A comment line that is skipped may be far longer than the limit.
        QTest::newRow("a comment line of 3 MiB")
            << QByteArray(lineOfLength("#", 3 * kMiB) + "\n1\n1 2 3\n0\n") << Points{{1, 2, 3}} << Records{};
        // Point numbers are checked against 0 to 3000, not against the point count: 3000 passes
        // with no points. 9223372036854774784 is the largest double below 2^63, and -2^63 is the
        // smallest qint64; both convert.
        QTest::newRow("limits reached")
            << QByteArray("0\n2\n3000 9223372036854774784\n0 -9223372036854775808\n") << Points{}
            << Records{{3000, 9223372036854774784}, {0, qint64(1) << 63}};
    }
    void parses() {
        QFETCH(QByteArray, text);
        QFETCH(Points, points);
        QFETCH(Records, records);
        const kbx::KbxResult result = kbx::parseKbx(text);
        QVERIFY2(result.model.has_value(), qPrintable(result.errorReason));
        QCOMPARE(pointsOf(*result.model), points);
        QCOMPARE(recordsOf(*result.model), records);
    }

    // A UTF-8 byte-order mark, as editors on Windows write it, counts only at the very
    // start of the file; however the bytes arrive.
    void byteOrderMark_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Points>("points");
        QTest::addColumn<Records>("records");
        QTest::newRow("before the point count") << QByteArray(
                                                       "\xEF\xBB\xBF"
                                                       "1\n0 0 1\n1\n1 15\n")
                                                << Points{{0, 0, 1}} << Records{{1, 15}};
        QTest::newRow("before a comment") << QByteArray(
                                                 "\xEF\xBB\xBF"
                                                 "# Modell\r\n1\r\n0 0 1\r\n0\r\n")
                                          << Points{{0, 0, 1}} << Records{};
        QTest::newRow("the whole file") << QByteArray("\xEF\xBB\xBF") << Points{} << Records{};
        // Past the first line the mark's bytes are plain text. The count line reads as 0 points,
        // "1 1 1" becomes the record count, and, repeated at end of file, the single record {1,
        // 1}.
        QTest::newRow("later in the file it is text") << QByteArray(
                                                             "#\n\xEF\xBB\xBF"
                                                             "2\n1 1 1\n")
                                                      << Points{} << Records{{1, 1}};
        // Two of the three bytes make no mark: the count line reads as 0 points and "0 0 1" as 0
        // records.
        QTest::newRow("a part of one is text") << QByteArray(
                                                      "\xEF\xBB"
                                                      "1\n0 0 1\n1\n1 15\n")
                                               << Points{} << Records{};
    }
    void byteOrderMark() {
        QFETCH(QByteArray, text);
        QFETCH(Points, points);
        QFETCH(Records, records);
        // The same text goes through a TrickleDevice with steps of 1 MiB, 1 and 2 bytes, and each
        // step must give the same model.
        for (const qint64 step : {qint64(1) << 20, qint64(1), qint64(2)}) {
            TrickleDevice device(text, step);
            const kbx::KbxResult result = kbx::parseKbx(device);
            QVERIFY2(result.model.has_value(), qPrintable(result.errorReason));
            QCOMPARE(pointsOf(*result.model), points);
            QCOMPARE(recordsOf(*result.model), records);
        }
    }

    void rejects_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<QString>("reason");
        // An over-large count is rejected on its own line, and the reason names the count as read.
        QTest::newRow("too many points") << QByteArray("3001\n") << qint64(1) << "3001 Punkte";
        QTest::newRow("huge point count") << QByteArray("# c\n1e9\n") << qint64(2) << "1000000000 Punkte";
        // A number too large for a Double is named by what it exceeds, never as "inf".
        QTest::newRow("infinite count")
            << QByteArray("1e999\n") << qint64(1)
            << "Die Datei nennt mehr als 3000 Punkte; höchstens 3000 sind möglich.";
        // Four hundred nines overflow a double. Like 1e999, the reason then states the limit
        // instead of a number; the line is 2 because the point count 0 comes first.
        QTest::newRow("count of 400 digits")
            << QByteArray("0\n" + QByteArray(400, '9') + "\n") << qint64(2)
            << "Die Datei nennt mehr als 3000 Linien; höchstens 3000 sind möglich.";
        QTest::newRow("infinite point number") << QByteArray("0\n1\n1e999 1\n") << qint64(3)
                                               << "Die Punktnummer liegt außerhalb von 0 bis 3000.";
        QTest::newRow("negative infinite point number") << QByteArray("0\n1\n-1e999 1\n") << qint64(3)
                                                        << "Die Punktnummer liegt außerhalb von 0 bis 3000.";
        QTest::newRow("infinite colour code") << QByteArray("0\n1\n1 -1e999\n") << qint64(3)
                                              << "Der Farbcode ist zu groß für eine ganze 64-Bit-Zahl.";
        // The blank line still counts toward the line number, and 3001.5 truncates to 3001.
        QTest::newRow("too many records") << QByteArray("0\n\n3001.5 Linien\n") << qint64(3) << "3001 Linien";
        QTest::newRow("point number above the table")
            << QByteArray("0\n2\n1 1\n3001 1\n") << qint64(4) << "Punktnummer 3001";
        QTest::newRow("negative point number") << QByteArray("0\n1\n-1 1\n") << qint64(3) << "Punktnummer -1";
        // 2^63 is one past the largest qint64, and below, -1e19 is under -2^63.
        QTest::newRow("colour code beyond 64 bits")
            << QByteArray("0\n1\n1 9223372036854775808\n") << qint64(3) << "Farbcode";
        QTest::newRow("colour code below 64 bits")
            << QByteArray("0\n1\n1 -1e19\n") << qint64(3) << "Farbcode";
        QTest::newRow("coordinate too large")
            << QByteArray("2\n1 2 3\n0 1e400 0\n") << qint64(3) << "Punkt 2";
        QTest::newRow("negative coordinate too large") << QByteArray("1\n-1e400\n") << qint64(2) << "Punkt 1";
        const QString tooLong =
            QStringLiteral("Die Zeile ist länger als 1 MiB; höchstens 1048576 Zeichen sind möglich.");
        QTest::newRow("a count line of 1 MiB and one byte")
            << QByteArray("# c\n" + QByteArray(kMiB + 1, '7') + "\n") << qint64(2) << tooLong;
        QTest::newRow("a point line of 3 MiB")
            << QByteArray("1\n" + lineOfLength("1 2 3", 3 * kMiB) + "\n0\n") << qint64(2) << tooLong;
        // Without a final line end the last line is still measured.
        QTest::newRow("a record of 1 MiB and one byte without a line end")
            << QByteArray("0\n1\n" + lineOfLength("1 15 ", kMiB + 1)) << qint64(3) << tooLong;
        QTest::newRow("a comment of 3 MiB standing in for the last line")
            << QByteArray("1\n1 2 3\n" + lineOfLength("#", 3 * kMiB)) << qint64(3) << tooLong;
        QTest::newRow("repeated bad last line")
            << QByteArray("0\n3\n1 1\n5000 1") << qint64(4) << "Punktnummer 5000";
    }
    void rejects() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, line);
        QFETCH(QString, reason);
        const kbx::KbxResult result = kbx::parseKbx(text);
        QVERIFY(!result.model.has_value());
        QCOMPARE(result.errorLine, line);
        QVERIFY2(result.errorReason.contains(reason), qPrintable(result.errorReason));
        // The reason must never show a number as inf or nan, in any letter case. The word
        // boundaries keep words that merely contain these letters from failing.
        static const QRegularExpression notANumber(QStringLiteral("\\b(inf|nan)\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!result.errorReason.contains(notANumber), qPrintable(result.errorReason));
    }

    void normalise_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("single blanks stay") << QByteArray("1 2 3") << QByteArray("1 2 3");
        QTest::newRow("runs fold") << QByteArray("1    2  3") << QByteArray("1 2 3");
        // A leading run of blanks is dropped entirely, not folded to one blank.
        QTest::newRow("one leading blank dropped") << QByteArray("   1 2") << QByteArray("1 2");
        // A trailing run folds to a single blank instead of vanishing.
        QTest::newRow("trailing blank stays") << QByteArray("1 2   ") << QByteArray("1 2 ");
        // Only the blank character folds; tabs, and the blanks between them, stay as they are.
        QTest::newRow("tabs untouched") << QByteArray("\t 1\t\t2") << QByteArray("\t 1\t\t2");
        // Blanks only count as one leading run, so nothing is left.
        QTest::newRow("blanks only") << QByteArray("     ") << QByteArray("");
    }
    void normalise() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(kbx::normaliseBlanks(line.toStdString())), expected);
    }

    // A 20 MB line of blanks, a million comment lines: read in one pass.
    void largeInputsParse() {
        // The 20 MiB of blanks lead the line "1 2 3". Folding drops them, so the line is accepted
        // despite its raw size.
        QByteArray text = "1\n";
        text += QByteArray(20 * 1024 * 1024, ' ');
        text += "1 2 3\n";
        for (int i = 0; i < 1000000; ++i) text += "#\n";
        text += "0\n";
        const kbx::KbxResult result = kbx::parseKbx(text);
        QVERIFY(result.model.has_value());
        QCOMPARE(pointsOf(*result.model), (Points{{1, 2, 3}}));
    }

    // A line that never ends is rejected once it passes 1 MiB; the rest is not read.
    void endlessLineIsRejected() {
        EndlessDevice device('7');
        const kbx::KbxResult result = kbx::parseKbx(device);
        QVERIFY(!result.model.has_value());
        QCOMPARE(result.errorLine, 1);
        QVERIFY2(result.errorReason.contains(QStringLiteral("länger als 1 MiB")),
                 qPrintable(result.errorReason));
        QVERIFY2(device.served() < 2 * kMiB, qPrintable(QString::number(device.served())));
    }

    void examplesParse() {
        // KBX_EXAMPLES_DIR comes from the build. Requiring at least five .kbx files makes an empty
        // or wrong directory fail instead of passing with nothing checked.
        const QDir dir(QStringLiteral(KBX_EXAMPLES_DIR));
        const QStringList files = dir.entryList({QStringLiteral("*.kbx")}, QDir::Files);
        QVERIFY(files.size() >= 5);
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const kbx::KbxResult result = kbx::parseKbx(file);
            QVERIFY2(result.model.has_value(), qPrintable(name + ": " + result.errorReason));
            QVERIFY2(!result.model->points.empty() && !result.model->records.empty(), qPrintable(name));
            // Point number 0 is allowed, as well as 1 up to the number of points.
            for (const auto& r : result.model->records)
                QVERIFY2(r[0] >= 0 && r[0] <= qint64(result.model->points.size()), qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(ReaderTest)
#include "tst_reader.moc"
