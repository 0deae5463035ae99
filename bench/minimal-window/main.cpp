// tidlow-minimal-window: an empty Qt Widgets window of the main window's size, the yardstick for how soon
// after its start a Qt program's window can appear on this machine.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(1100, 720);
    window.show();
    return application.exec();
}
