// Tydra2: the dive log.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tydra2");
    QApplication::setApplicationVersion("2.0.4");
    QMainWindow w;
    w.setWindowTitle("Tydra2");
    w.resize(1024, 720);
    w.show();
    return app.exec();
}
