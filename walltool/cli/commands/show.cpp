// show: every value each controller reports.
#include "commands.h"

#include "cli.h"
#include "common.h"
#include "sequences.h"

using namespace tv;

namespace cli {

namespace {

QString shownValue(const ValueRow &r, const Reading &reading)
{
    const QString raw = QString::fromLatin1(reading.raw);
    if (r.kind == Kind::Address) {
        const QString plain = plainAddress(raw);
        return plain.isEmpty() ? QStringLiteral("\"%1\" (no address)").arg(visible(raw)) : plain;
    }
    if (r.kind == Kind::Firmware && reading.usable() && raw.size() == 3)
        return raw.left(1) + QLatin1Char('.') + raw.mid(1);
    if (reading.usable()) {
        const std::string_view choice = choiceName(r.id, *reading.number);
        const QString name = QString::fromLatin1(choice.data(), qsizetype(choice.size()));
        return name.isEmpty() ? QString::number(*reading.number)
                              : QStringLiteral("%1 (%2)").arg(*reading.number).arg(name);
    }
    return QStringLiteral("\"%1\" (outside %2..%3)").arg(visible(raw)).arg(r.min).arg(r.max);
}

// The sections in the order show prints them.
constexpr Section kShowOrder[] = { Section::Power, Section::Unit, Section::Layout, Section::Bypass, Section::Bezel,
    Section::Windows, Section::Io, Section::Image, Section::Network };

void run(Context &ctx, const Command &command, const QStringList &args)
{
    auto ps = std::make_shared<Parser>(ctx, command);
    int code = Done;
    if (!ps->parse(args, &code))
        return ctx.finish(code);
    namedOrFound(ctx, ps, true, QStringLiteral("nothing shown"),
        [&ctx, ps](const QList<Target> &targets, const QStringList &notFound) {
            Runner *runner = ctx.make<Runner>(
                ctx, targets, [](int) { return seq::readAll(); }, QStringLiteral("show"));
            runner->onFinished = [&ctx, runner, targets](int i) {
                const Runner::Result &r = runner->results()[i];
                if (!r.ok)
                    ctx.error(QStringLiteral("%1: %2: not read").arg(targets[i].name(), r.why));
            };
            runner->run([&ctx, ps, runner, targets, notFound] {
                if (ctx.interrupts.caught())
                    return ctx.finish(ctx.interruptedExit(QStringLiteral("nothing shown")));
                bool failed = !notFound.isEmpty();
                QJsonArray a;
                bool first = true;
                for (int i = 0; i < targets.size(); ++i) {
                    if (!runner->results()[i].ok) {
                        failed = true;
                        continue;
                    }
                    const ControllerModel &m = runner->links().link(i)->model();
                    if (ps->isSet("json")) {
                        QStringList problems;
                        QJsonObject o = entryJson(entryFromModel(m, &problems));
                        if (targets[i].mac.isEmpty())
                            o.remove(QStringLiteral("mac"));
                        for (const QString &p : problems)
                            ctx.error(
                                QStringLiteral("%1: %2: its section is left out").arg(targets[i].name(), visible(p)));
                        // Not a setting of the file, but what a person asks first.
                        if (const Reading &power = m.reading(Value::Power); power.usable())
                            o.insert(QStringLiteral("power"), QJsonObject { { QStringLiteral("on"), *power.number } });
                        a.append(o);
                        continue;
                    }
                    if (!first)
                        ctx.out(QString());
                    first = false;
                    ctx.out(targets[i].name());
                    for (Section section : kShowOrder) {
                        bool any = false;
                        for (const ValueRow &r : kValues) {
                            const Reading &reading = m.reading(r.id);
                            if (r.section != section || !reading.known())
                                continue;
                            if (!any)
                                ctx.out(QStringLiteral("  ") + QString::fromLatin1(sectionName(section).data()));
                            any = true;
                            const QString key = QString::fromLatin1(r.key.data(), qsizetype(r.key.size()));
                            ctx.out(QStringLiteral("    %1 %2").arg(key.leftJustified(22), shownValue(r, reading)));
                        }
                    }
                }
                if (ps->isSet("json"))
                    printJson(a);
                ctx.finish(failed ? Failed : Done);
            });
        });
}

} // namespace

const Command &showCommand()
{
    static const Command c {
        QStringLiteral("show"),
        QStringLiteral("[ADDRESS...] [--json]"),
        QStringLiteral("read and print every value of these controllers (without ADDRESS: of all found)"),
        QStringLiteral("[ADDRESS...] [--json] [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Reads every value each controller reports (the full Refresh, the image values and the\n"
                       "window edges) and prints them. ADDRESS is a dotted IPv4 address or a MAC; a search\n"
                       "matches the two. Without ADDRESS: every controller the search finds."),
        { { QStringLiteral("ADDRESS"), QStringLiteral("A controller's address or MAC."),
            QStringLiteral("[ADDRESS...]") } },
        { option::json(),
            QCommandLineOption(QStringLiteral("no-search"),
                QStringLiteral("Do not search: go by the addresses given (a MAC then names no controller).")),
            option::adapter(), option::verbose() },
        run,
    };
    return c;
}

} // namespace cli
