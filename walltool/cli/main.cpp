// tessellan: search, show, back up, restore and compare ZARN-07QM
// controllers from the command line (see tessellan --help).
#include <QCoreApplication>
#include <QTimer>

#include "cli.h"
#include "context.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessellan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSELLAN_VERSION));
    cli::Context context;
    context.onFinished = [](int code) { QCoreApplication::exit(code); };
    QTimer::singleShot(0, &app, [&context] { cli::start(context, QCoreApplication::arguments()); });
    return app.exec();
}
