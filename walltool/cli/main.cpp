// tessellan: search, show, back up, restore and compare ZARN-07QM
// controllers from the command line (see tessellan --help).
#include <QCoreApplication>

#include "cli.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessellan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSELLAN_VERSION));
    return cli::run(QCoreApplication::arguments());
}
