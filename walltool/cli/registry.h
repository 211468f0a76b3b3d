// The subcommands: each declares its name, synopsis, options and run
// function in one Command; the main --help, each command's --help and
// usage lines, the completion words and the man page's synopsis (held by a
// test) all come from this list. A new subcommand is a file in commands/
// and a line in registry.cpp.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

class Context;

struct Positional {
    QString name, description, syntax;
};

struct Command {
    QString name;
    // What the main --help and the man page's synopsis show after the name.
    QString usage;
    QString summary; // the main --help's line under it
    // The command's own usage line, every option in it.
    QString synopsis;
    QString description;
    QList<Positional> positionals;
    QList<QCommandLineOption> options; // --help comes with every command
    // Ends, now or later, with context.finish(exit status).
    void (*run)(Context &context, const Command &command, const QStringList &args) = nullptr;
};

// In the order the main --help lists them.
const QList<const Command *> &commands();
const Command *findCommand(const QString &name);

// The main --help.
QString mainHelp();
// What the shell completes after "tessellan COMMAND": its option words.
QStringList completionWords(const Command &command);

} // namespace cli
