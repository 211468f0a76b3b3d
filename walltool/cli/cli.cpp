#include "cli.h"

#include <QCoreApplication>

#include <algorithm>

#include "common.h"
#include "context.h"
#include "registry.h"

namespace cli {

namespace {

// The command nearest a mistyped one, when it is only a slip away.
QString nearestCommand(const QString &typed, const QStringList &commands)
{
    auto distance = [](const QString &a, const QString &b) {
        QList<int> row(b.size() + 1);
        for (int j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (int i = 1; i <= a.size(); ++i) {
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.size(); ++j) {
                const int above = row[j];
                row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    QString best;
    int bestDistance = 3;
    for (const QString &c : commands)
        if (const int d = distance(typed.toLower(), c); d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    return best;
}

} // namespace

void start(Context &ctx, const QStringList &arguments)
{
    const QStringList args = arguments.mid(1);
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h") || sub == QLatin1String("help")) {
        print(stdout, mainHelp());
        return ctx.finish(Done);
    }
    if (sub == QLatin1String("--version") || sub == QLatin1String("-V") || sub == QLatin1String("version")) {
        if (!rest.isEmpty()) {
            ctx.error(QStringLiteral("%1 takes nothing more, not \"%2\"").arg(sub, visible(rest.first())));
            return ctx.finish(Trouble);
        }
        ctx.out(QStringLiteral("tessellan ") + QCoreApplication::applicationVersion());
        return ctx.finish(Done);
    }
    if (sub.isEmpty()) {
        print(stderr, mainHelp());
        return ctx.finish(Trouble);
    }
    if (const Command *c = findCommand(sub))
        return c->run(ctx, *c, rest);
    if (sub.startsWith(QLatin1Char('-'))) {
        ctx.error(QStringLiteral("unknown option '%1'").arg(visible(sub.section(QLatin1Char('='), 0, 0))));
        print(stderr, QStringLiteral("Usage: tessellan COMMAND [OPTIONS]\nTry 'tessellan --help' for more.\n"));
        return ctx.finish(Trouble);
    }
    QStringList names;
    for (const Command *c : commands())
        names << c->name;
    names << QStringLiteral("help") << QStringLiteral("version");
    const QString near = nearestCommand(sub, names);
    ctx.error(near.isEmpty() ? QStringLiteral("unknown command '%1' (see tessellan --help)").arg(visible(sub))
                             : QStringLiteral("unknown command '%1' (did you mean '%2'?)").arg(visible(sub), near));
    ctx.finish(Trouble);
}

} // namespace cli
