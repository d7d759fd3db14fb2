#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KBX-Viewer"));
    window.resize(576, 435);
    window.show();
    return app.exec();
}
