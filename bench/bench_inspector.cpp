// Benchmark: opening the inspector on the largest model (3000 points, 3000 line
// records), from the "Debug" button's reference until both lists are filled and
// the window is shown, and closing it again. Prints the median of many openings.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "inspector/windebug.h"
#include "model/module1.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform's notes ("does not support raise()") would bury the result.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("largest.kbx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    QByteArray text = "3000\n";
    for (int i = 1; i <= 3000; ++i)
        text += QByteArray::number(i * 0.1234567891234) + " " + QByteArray::number(-i / 7.0) + " " +
                QByteArray::number(i % 13) + "\n";
    text += "3000\n";
    for (int k = 1; k <= 3000; ++k) text += QByteArray::number(k) + " " + QByteArray::number(k % 16) + "\n";
    file.write(text);
    file.close();
    if (!Module1::laden(path)) return 1;
    Module1::init();

    std::vector<double> open;
    std::vector<double> close;
    for (int i = 0; i < 25; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        WINdebug::instance()->Show();
        QApplication::processEvents();
        const auto t1 = std::chrono::steady_clock::now();
        WINdebug::existing()->close();
        QApplication::processEvents();
        const auto t2 = std::chrono::steady_clock::now();
        open.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        close.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("inspector on 3000 points and 3000 line records (median of %zu):\n", open.size());
    std::printf("  open and fill  %8.3f ms\n", median(open));
    std::printf("  close          %8.3f ms\n", median(close));
    return 0;
}
