// identify: the on-screen information on these controllers' screens, so
// that one sees which screens each drives. The one command that sends
// "SOSDI".
#include "commands.h"

#include "cli.h"
#include "common.h"
#include "wall_status.h"

using namespace tv;

namespace cli {

namespace {

void run(Context &ctx, const Command &command, const QStringList &args)
{
    auto ps = std::make_shared<Parser>(ctx, command);
    int code = Done;
    if (!ps->parse(args, &code))
        return ctx.finish(code);
    namedOrFound(ctx, ps, false, QStringLiteral("nothing sent"),
        [&ctx](const QList<Target> &targets, const QStringList &notFound) {
            Runner *runner = ctx.make<Runner>(
                ctx, targets, [](int) { return WallStatus::identifyPlan(); }, QStringLiteral("identify"));
            runner->onFinished = [&ctx, runner, targets](int i) {
                const Runner::Result &r = runner->results()[i];
                if (r.ok)
                    ctx.out(QStringLiteral("%1: shows its on-screen information").arg(targets[i].name()));
                else
                    ctx.error(QStringLiteral("%1: %2: not identified").arg(targets[i].name(), r.why));
            };
            runner->run([&ctx, runner, notFound] {
                if (ctx.interrupts.caught())
                    return ctx.finish(ctx.interruptedExit(QStringLiteral("not all identified")));
                bool failed = !notFound.isEmpty();
                for (const Runner::Result &r : runner->results())
                    failed = failed || !r.ok;
                ctx.finish(failed ? Failed : Done);
            });
        });
}

} // namespace

const Command &identifyCommand()
{
    static const Command c {
        QStringLiteral("identify"),
        QStringLiteral("ADDRESS..."),
        QStringLiteral("show the on-screen information on these controllers' screens"),
        QStringLiteral("ADDRESS... [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Shows the on-screen information on the screens of these controllers (\"SOSDI\"), so\n"
                       "that you can see which screens each one drives; a read after it confirms that the\n"
                       "controller took it. ADDRESS is a dotted IPv4 address or a MAC; a search matches\n"
                       "the two."),
        { { QStringLiteral("ADDRESS"), QStringLiteral("A controller's address or MAC."),
            QStringLiteral("ADDRESS...") } },
        { QCommandLineOption(QStringLiteral("no-search"),
              QStringLiteral("Do not search: go by the addresses given (a MAC then names no controller).")),
            option::adapter(), option::verbose() },
        run,
    };
    return c;
}

} // namespace cli
