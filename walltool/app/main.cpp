#include <QApplication>

#include "form1.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TV_VERSION));
    // Matches the installed menu entry and icon (Wayland finds them by this name).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tessellan.TV"));
    tv::Form1 window;
    window.show();
    return app.exec();
}
