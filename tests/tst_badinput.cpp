// Hostile files chosen in the open dialog: each is either read by the format's
// rules or rejected with a German message naming it, the previous model kept.
#include <QtTest>

#include "model/module1.h"
#include "platform/filedialogs.h"
#include "platform/messages.h"
#include "reachablefolder.h"

#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#include <unistd.h>
#endif

using Points = QList<QList<double>>;
using Records = QList<QList<qint64>>;

namespace {

enum Chosen { File, Folder, Unreadable, ReadError };

QByteArray repeated(const QByteArray& line, int times) {
    QByteArray out;
    out.reserve(line.size() * times);
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// Some bytes of a picture file: a PNG header, then a fixed pseudo-random tail
// holding every byte value, line ends and NULs among them.
QByteArray pictureBytes() {
    static const char kHeader[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0";
    QByteArray out(kHeader, sizeof kHeader - 1);
    quint32 state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        out += static_cast<char>(state >> 24);
    }
    return out;
}

QByteArray utf16(const char* text) {
    QByteArray out("\xff\xfe");
    for (const char* c = text; *c; ++c) out += QByteArray(1, *c) + QByteArray(1, '\0');
    return out;
}

// The tables as a load leaves them: the model in rows 1.., every other row 0.
kbx::PointTable pointTable(const Points& points) {
    kbx::PointTable t{};
    for (qsizetype i = 0; i < points.size(); ++i)
        for (int j = 0; j < 3; ++j) t[i + 1][j + 1] = points[i][j];
    return t;
}

kbx::LineTable lineTable(const Records& records) {
    kbx::LineTable t{};
    for (qsizetype k = 0; k < records.size(); ++k)
        for (int j = 0; j < 2; ++j) t[k + 1][j + 1] = records[k][j];
    return t;
}

#ifdef Q_OS_LINUX
// Root reads every file: for the check of read rights the test takes the
// file-system user and group of "nobody" while the program opens the file.
class FileRightsOfNobody {
public:
    FileRightsOfNobody() : m_active(geteuid() == 0) {
        if (!m_active) return;
        m_previousGroup = setfsgid(65534);
        m_previousUser = setfsuid(65534);
    }
    ~FileRightsOfNobody() {
        if (!m_active) return;
        setfsuid(m_previousUser);
        setfsgid(m_previousGroup);
    }
    FileRightsOfNobody(const FileRightsOfNobody&) = delete;
    FileRightsOfNobody& operator=(const FileRightsOfNobody&) = delete;

private:
    bool m_active;
    int m_previousUser = 0;
    int m_previousGroup = 0;
};
#endif

}  // namespace

class BadInputTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Module1::resetForTests();
        Module1::ui() = {};
        Module1::init();
        m_errors.clear();
        platform::setErrorHandler([this](const QString& text) { m_errors.append(text); });
    }
    void cleanup() {
        platform::setFileDialogHandler({});
        platform::setErrorHandler({});
    }

    void badFile_data() {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<Points>("points");    // when accepted
        QTest::addColumn<Records>("records");  // when accepted
        QTest::addColumn<qint64>("line");      // when rejected: the line named, 0 for none
        QTest::addColumn<QString>("reason");   // when rejected

        const auto read = [](const char* name, const QByteArray& content, const Points& p, const Records& r) {
            QTest::newRow(name) << int(File) << content << true << p << r << qint64(0) << QString();
        };
        const auto rejected = [](const char* name, int chosen, const QByteArray& content, qint64 line,
                                 const QString& reason) {
            QTest::newRow(name) << chosen << content << false << Points{} << Records{} << line << reason;
        };

        // Only numbers, "#", blanks and line ends mean anything; other bytes, NULs
        // included, are text like any other and never end a line.
        read("picture bytes", pictureBytes(), {}, {});
        static const char kNuls[] = "2\0 Punkte\n7\0 8 9\n\xff 1 2\n# \0\n3\n2\0 13\n1 -1\n0 0\n";
        read("NUL bytes inside lines", QByteArray(kNuls, sizeof kNuls - 1), {{7, 8, 9}, {0, 1, 2}},
             {{2, 13}, {1, -1}, {0, 0}});
        // Two bytes a character: the first line reads as 0 points, the next, which
        // starts with the NUL half of the line end, as 0 records.
        read("UTF-16 with byte-order mark", utf16("1\n0 0 1\n1\n1 15\n"), {}, {});
        // As editors on Windows save it: the mark is skipped, the model read whole.
        read("UTF-8 with byte-order mark", "\xEF\xBB\xBF# W\xC3\xBCrfel\r\n1\r\n0 0 1\r\n1\r\n1 15\r\n",
             {{0, 0, 1}}, {{1, 15}});
        read("CR-only line ends", "# Quadrat\r4\r0 0 0\r2 0 0\r2 2 0\r0 2 0\r\r5\r1 0\r2 9\r3 9\r4 9\r1 9\r",
             {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{1, 0}, {2, 9}, {3, 9}, {4, 9}, {1, 9}});
        read("a 10 MB line of blanks before a point", "1\n" + QByteArray(10 << 20, ' ') + "4 5 6\n0\n",
             {{4, 5, 6}}, {});
        read("a 10 MB line of blanks only, as the point count", QByteArray(10 << 20, ' ') + "\n1\n2 3\n", {},
             {{2, 3}});
        read("a 10 MB comment line", "#" + QByteArray(10 << 20, '7') + "\n1\n1 2 3\n0\n", {{1, 2, 3}}, {});
        read("a million comment lines", repeated("# Kommentar\n", 1000000) + "1\n1 2 3\n0\n", {{1, 2, 3}},
             {});
        read("count -5 reads as 0", "-5\n1\n0 15\n", {}, {{0, 15}});
        read("count nan reads as 0", "nan\n1\n0 15\n", {}, {{0, 15}});
        read("nan and infinity are no coordinates", "1\nnan inf -infinity\n0\n", {{0, 0, 0}}, {});
        read("the file ends inside the records", "2\n1 1 1\n2 2 2\n3\n1 15\n2", {{1, 1, 1}, {2, 2, 2}},
             {{1, 15}, {2, 0}, {2, 0}});
        read("the file ends inside the points", "2\n1 1 1\n2 2", {{1, 1, 1}, {2, 2, 0}}, {{2, 2}, {2, 2}});
        read("empty file", "", {}, {});
        {
            QByteArray text = "3000\n";
            Points points;
            Records records;
            for (int i = 1; i <= 3000; ++i) {
                text += QByteArray::number(i) + " " + QByteArray::number(-i) + " 0.5\n";
                points.append({double(i), double(-i), 0.5});
            }
            text += "3000\n";
            for (int k = 1; k <= 3000; ++k) {
                text += QByteArray::number(3001 - k) + " " + QByteArray::number(k % 16) + "\n";
                records.append({3001 - k, k % 16});
            }
            read("3000 points and 3000 records, the most a model holds", text, points, records);
        }

        rejected("count 1e9", File, "# Modell\n1e9\n", 2, QStringLiteral("1000000000 Punkte"));
        rejected("count 3001", File, "3001\n", 1, QStringLiteral("3001 Punkte; höchstens 3000"));
        rejected("record count 3001", File, "0\n3001\n", 2, QStringLiteral("3001 Linien; höchstens 3000"));
        rejected("point number -1", File, "1\n1 1 1\n1\n-1 15\n", 4,
                 QStringLiteral("Die Punktnummer -1 liegt außerhalb von 0 bis 3000."));
        rejected("point number 3001", File, "1\n1 1 1\n2\n1 15\n3001 15\n", 5,
                 QStringLiteral("Die Punktnummer 3001 liegt außerhalb von 0 bis 3000."));
        rejected("coordinate 1e400", File, "1\n1e400 0 0\n0\n", 2,
                 QStringLiteral("Eine Koordinate von Punkt 1 ist zu groß für eine Gleitkommazahl."));
        rejected("coordinate -1e400", File, "2\n0 0 0\n0 0 -1e400\n0\n", 3,
                 QStringLiteral("Eine Koordinate von Punkt 2 ist zu groß"));
        // Only the leading numbers of a line matter: memory stays bounded whatever the file.
        rejected("a 10 MB point line", File, "1\n1 2 3 " + QByteArray(10 << 20, '7') + "\n0\n", 2,
                 QStringLiteral("Die Zeile ist länger als 1 MiB"));
        // The CR ends the first 64 KiB the reader takes, its LF starts the next: still
        // one line end, so the line named is the right one.
        rejected("CR LF across two reads", File, "#" + QByteArray(65534, 'x') + "\r\n3001\n", 2,
                 QStringLiteral("3001 Punkte"));
        rejected("a folder", Folder, {}, 0, QStringLiteral("Das ist ein Ordner, keine Datei."));
        rejected("a file without read rights", Unreadable, "1\n1 1 1\n0\n", 0,
                 QStringLiteral("Die Datei kann nicht geöffnet werden (keine Leserechte?)."));
#ifdef Q_OS_LINUX
        // Opens as a file of size 0, then every read fails.
        rejected("a file whose reading fails", ReadError, {}, 0,
                 QStringLiteral("Die Datei kann nicht gelesen werden."));
#endif
    }

    void badFile() {
        QFETCH(int, chosen);
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QFETCH(Points, points);
        QFETCH(Records, records);
        QFETCH(qint64, line);
        QFETCH(QString, reason);

        // The model, name, view and highlights that a rejection must keep.
        QVERIFY(Module1::laden(QStringLiteral(KBX_FIXTURES_DIR "/triangle.kbx")));
        Module1::debugpkt = 2;
        Module1::debuglinie = 3;
        Module1::origx = 150;
        Module1::zoomfaktor = 25;
        const kbx::PointTable punktBefore = Module1::punkt;
        const kbx::LineTable linieBefore = Module1::linie;
        int inspectorClosed = 0;
        Module1::ui().closeInspector = [&] { ++inspectorClosed; };

        // The file without read rights is opened as another user, who must reach its folder.
        QTemporaryDir ownFolder;
        std::optional<ReachableFolder> reachable;
        if (chosen == Unreadable) {
            reachable.emplace();
            if (!reachable->isValid()) QSKIP(qPrintable(reachable->whyNot()));
        } else {
            QVERIFY(ownFolder.isValid());
        }
        const QDir dir(reachable ? reachable->path() : ownFolder.path());
        QString path = dir.filePath(QStringLiteral("Prüfling.kbx"));
        switch (chosen) {
            case File:
            case Unreadable: {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write(content), content.size());
                file.close();
                // Only the owner may write; nobody may read.
                if (chosen == Unreadable) QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
                break;
            }
            case Folder:
                QVERIFY(dir.mkdir(QStringLiteral("Prüfling.kbx")));
                break;
            case ReadError:
                path = QStringLiteral("/proc/self/mem");
                break;
        }
        const QString name = QFileInfo(path).fileName();

        int asked = 0;
        platform::setFileDialogHandler([&](platform::FileDialogKind kind, const QString&) {
            ++asked;
            return kind == platform::FileDialogKind::Open ? std::optional<QString>(path) : std::nullopt;
        });
        {
#ifdef Q_OS_LINUX
            std::optional<FileRightsOfNobody> nobody;
            if (chosen == Unreadable) nobody.emplace();
#else
            if (chosen == Unreadable) QSKIP("needs a way to take the read right from the test");
#endif
            if (chosen == Unreadable && QFile(path).open(QIODevice::ReadOnly))
                QSKIP("the test runs with rights that read any file");
            Module1::datenlesen();
        }
        // Both callers redraw after the reader, whatever it did.
        Module1::zeichnen();
        QCOMPARE(asked, 1);

        // The view belongs to nobody but the user.
        QCOMPARE(Module1::origx, 150);
        QCOMPARE(Module1::zoomfaktor, 25);
        if (accepted) {
            QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
            QCOMPARE(Module1::datname, name);
            QCOMPARE(Module1::anzpkt, points.size());
            QCOMPARE(Module1::anzlin, records.size());
            QVERIFY(Module1::punkt == pointTable(points));
            QVERIFY(Module1::linie == lineTable(records));
            QCOMPARE(Module1::debugpkt, 0);
            QCOMPARE(Module1::debuglinie, 0);
            QCOMPARE(inspectorClosed, 1);
        } else {
            QCOMPARE(m_errors.size(), 1);
            const QString& message = m_errors[0];
            QVERIFY2(message.startsWith(QStringLiteral("Die Datei „%1“ wurde nicht geladen.").arg(name)),
                     qPrintable(message));
            QVERIFY2(message.contains(reason), qPrintable(message));
            if (line > 0)
                QVERIFY2(message.contains(QStringLiteral("Zeile %1: ").arg(line)), qPrintable(message));
            else
                QVERIFY2(!message.contains(QStringLiteral("Zeile")), qPrintable(message));
            QCOMPARE(Module1::datname, QStringLiteral("triangle.kbx"));
            QCOMPARE(Module1::anzpkt, 3);
            QCOMPARE(Module1::anzlin, 4);
            QVERIFY(Module1::punkt == punktBefore);
            QVERIFY(Module1::linie == linieBefore);
            QCOMPARE(Module1::debugpkt, 2);
            QCOMPARE(Module1::debuglinie, 3);
            QCOMPARE(inspectorClosed, 0);
        }
    }

private:
    QStringList m_errors;
};

QTEST_GUILESS_MAIN(BadInputTest)
#include "tst_badinput.moc"
