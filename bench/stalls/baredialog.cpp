// The start group's baseline (bench_stalls start): a program that shows an empty QDialog of
// the login window's size with the client's high-DPI setting, and nothing else.

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.resize(1000, 640);
    dialog.show();
    return app.exec();
}
