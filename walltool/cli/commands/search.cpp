// search: the controllers on the local network, MAC and address.
#include "commands.h"

#include "cli.h"
#include "common.h"
#include "zarn_text.h"

namespace cli {

namespace {

void run(Context &ctx, const Command &command, const QStringList &args)
{
    auto ps = std::make_shared<Parser>(ctx, command);
    int code = Done;
    if (!ps->parse(args, &code))
        return ctx.finish(code);
    if (!ps->p.positionalArguments().isEmpty())
        return ctx.finish(ps->usage(QStringLiteral("search takes no ADDRESS")));
    Search *search = ctx.make<Search>(ctx);
    search->start(ps->value("adapter"), [&ctx, ps, search](bool ok, const QString &why) {
        if (!ok) {
            ctx.error(why);
            return ctx.finish(Trouble);
        }
        if (ctx.interrupts.caught())
            return ctx.finish(ctx.interruptedExit(QStringLiteral("the search was cut short")));
        const SearchResult &s = search->result();
        if (ps->isSet("json")) {
            QJsonArray a;
            for (const Found &f : s.found)
                a.append(foundJson(f));
            printJson(a);
        } else {
            for (const Found &f : s.found)
                ctx.out(QStringLiteral("%1  %2  %3")
                            .arg(f.mac, f.ip.leftJustified(15), zarn::visibleText(f.record.description))
                            .trimmed());
        }
        ctx.error(QStringLiteral("%1 controller%2 found").arg(s.found.size()).arg(s.found.size() == 1 ? "" : "s"));
        ctx.finish(Done);
    });
}

} // namespace

const Command &searchCommand()
{
    static const Command c {
        QStringLiteral("search"),
        QStringLiteral("[--adapter NAME|ADDRESS] [--json]"),
        QStringLiteral("list the controllers on the local network"),
        QStringLiteral("[--adapter NAME|ADDRESS] [--json]"),
        QStringLiteral("Searches the local network for controllers (one search, one second, on every adapter)\n"
                       "and lists their MAC and address."),
        {},
        { option::adapter(), option::json(), option::verbose() },
        run,
    };
    return c;
}

} // namespace cli
