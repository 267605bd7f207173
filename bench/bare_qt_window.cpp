// The reference the wizard's idle CPU and memory are set beside: a Qt Widgets window with nothing
// of the installer in it, run on the same display in the same way.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("A bare Qt Widgets window"));
    window.setWindowTitle(QStringLiteral("Reference window"));
    window.resize(735, 555);  // the size of the wizard's window
    window.show();
    return application.exec();
}
