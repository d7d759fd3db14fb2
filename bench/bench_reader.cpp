// Memory check of the KBX reader: files whose lines never end, or end only after
// hundreds of megabytes, loaded as the open dialog loads them. For each it prints
// the resident memory before the load, the peak during it, the time and the
// message, and fails (exit 1) when the peak rises more than kAllowedGrowth above
// the memory before, or when the outcome is not the expected one.
//   kbx-bench-reader          the 300 MB files
//   kbx-bench-reader --huge   also 3 GB files without a line end (sparse: no disk space)
// Linux only: it reads VmRSS and VmHWM from /proc/self/status and resets the peak
// through /proc/self/clear_refs before each load.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "model/module1.h"
#include "platform/messages.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kAllowedGrowth = 8 * kMiB;

// A field of /proc/self/status in bytes, -1 when it cannot be read.
qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Writes head, then size bytes of fill (a hole when fill is empty), then tail.
bool writeFile(const QString& path, const QByteArray& head, qint64 size, const QByteArray& fill,
               const QByteArray& tail) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size()) return false;
    if (fill.isEmpty()) {
        if (!file.resize(head.size() + size) || !file.seek(head.size() + size)) return false;
    } else {
        QByteArray block;
        while (block.size() < kMiB) block += fill;
        block.truncate(kMiB);
        for (qint64 left = size; left > 0; left -= kMiB) {
            const qint64 n = std::min(left, kMiB);
            if (file.write(block.constData(), n) != n) return false;
        }
    }
    return file.write(tail) == tail.size();
}

struct Case {
    const char* name;
    QByteArray head;
    qint64 size;
    QByteArray fill;  // empty: a hole, read as NUL bytes
    QByteArray tail;
    bool accepted;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool huge = argc > 1 && std::strcmp(argv[1], "--huge") == 0;

    QString message;
    platform::setErrorHandler([&](const QString& text) { message = text; });
    QTemporaryDir dir;
    const QString previous = dir.filePath(QStringLiteral("previous.kbx"));
    if (!dir.isValid() || !writeFile(previous, "1\n1 2 3\n1\n1 15\n", 0, "x", {}) ||
        !Module1::laden(previous)) {
        std::fprintf(stderr, "kbx-bench-reader: cannot set up %s\n", qPrintable(dir.path()));
        return 1;
    }

    std::vector<Case> cases = {
        {"300 MB of digits, no line end", {}, 300 * kMiB, "0123456789", {}, false},
        {"300 MB comment line, then a model", "#", 300 * kMiB, "0123456789", "\n1\n4 5 6\n0\n", true},
    };
    if (huge) {
        cases.push_back({"3 GB of NUL bytes, no line end", {}, 3072 * kMiB, {}, {}, false});
        cases.push_back({"3 GB comment line, no line end", "#", 3072 * kMiB, {}, {}, false});
    }

    bool ok = true;
    std::printf("%-40s %10s %10s %10s %9s  %s\n", "file", "before MB", "peak MB", "growth MB", "time s",
                "outcome");
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("big.kbx"));
        if (!writeFile(path, c.head, c.size, c.fill, c.tail)) {
            std::fprintf(stderr, "kbx-bench-reader: cannot write %s\n", qPrintable(path));
            return 1;
        }
        message.clear();
        if (!Module1::laden(previous)) return 1;
        if (!resetPeak()) {
            std::fprintf(stderr, "kbx-bench-reader: cannot reset the peak (/proc/self/clear_refs)\n");
            return 1;
        }
        const qint64 before = statusBytes("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const bool accepted = Module1::laden(path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const qint64 peak = statusBytes("VmHWM");
        // A rejection keeps the previous model; an acceptance replaces it.
        const bool kept = Module1::datname == QStringLiteral("previous.kbx") && Module1::punkt[1][1] == 1.0;
        const bool outcome = accepted == c.accepted && (accepted ? Module1::punkt[1][1] == 4.0 : kept);
        const bool bounded = before > 0 && peak >= 0 && peak - before <= kAllowedGrowth;
        ok = ok && outcome && bounded;
        std::printf("%-40s %10.1f %10.1f %10.1f %9.2f  %s%s%s\n", c.name, before / double(kMiB),
                    peak / double(kMiB), (peak - before) / double(kMiB), seconds,
                    accepted ? "loaded" : "rejected", outcome ? "" : " (NOT AS EXPECTED)",
                    bounded ? "" : " (MEMORY NOT BOUNDED)");
        if (!message.isEmpty()) std::printf("    %s\n", qPrintable(message.simplified()));
        QFile::remove(path);
    }
    std::printf("%s: growth allowed %.0f MB\n", ok ? "passed" : "FAILED", kAllowedGrowth / double(kMiB));
    return ok ? 0 : 1;
}
