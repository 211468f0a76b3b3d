#include "registry.h"

#include "commands/commands.h"

namespace cli {

const QList<const Command *> &commands()
{
    static const QList<const Command *> list { &searchCommand(), &showCommand(), &backupCommand(), &restoreCommand(),
        &diffCommand(), &statusCommand(), &identifyCommand() };
    return list;
}

const Command *findCommand(const QString &name)
{
    for (const Command *c : commands())
        if (c->name == name)
            return c;
    return nullptr;
}

QString mainHelp()
{
    QString text = QStringLiteral("Usage: tessellan COMMAND [OPTIONS]\n"
                                  "Sets up ZARN-07QM video-wall controllers from the command line.\n"
                                  "\n"
                                  "Commands:\n");
    for (const Command *c : commands())
        text += QStringLiteral("  %1 %2\n      %3\n").arg(c->name, c->usage, c->summary);
    return text
        + QStringLiteral("\n"
                         "Every command but search also takes --no-search, every one --adapter NAME|ADDRESS\n"
                         "and --verbose. ADDRESS is a dotted IPv4 address or a MAC (00:1C:5A:00:00:01, either\n"
                         "case). 'tessellan COMMAND --help' tells more; 'tessellan --version' (-V) the version.\n"
                         "Exit status: 0 done, 1 some controllers failed or not found (diff: differences),\n"
                         "2 trouble, nothing sent.\n");
}

QStringList completionWords(const Command &command)
{
    QStringList words { QStringLiteral("--help") };
    for (const QCommandLineOption &o : command.options)
        for (const QString &n : o.names())
            words << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    return words;
}

} // namespace cli
