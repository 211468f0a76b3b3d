// restore: a wall file's settings to the controllers.
#include "commands.h"

#include "cli.h"
#include "common.h"
#include "wall_jobs.h"

using namespace tv;

namespace cli {

namespace {

void run(Context &ctx, const Command &command, const QStringList &args)
{
    auto ps = std::make_shared<Parser>(ctx, command);
    int code = Done;
    if (!ps->parse(args, &code))
        return ctx.finish(code);
    QStringList pos = ps->p.positionalArguments();
    if (pos.isEmpty())
        return ctx.finish(ps->usage(QStringLiteral("FILE is missing")));
    const QString fileName = pos.takeFirst();

    SectionSet sections = SectionSet::settings();
    if (ps->isSet("only")) {
        sections = {};
        for (const QString &v : ps->values("only"))
            for (const QString &name : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const auto s = sectionByName(name.trimmed());
                if (s == Section::Network)
                    return ctx.finish(ps->usage(QStringLiteral("the network goes with --network, not --only")));
                if (!s)
                    return ctx.finish(
                        ps->usage(QStringLiteral("--only: no section \"%1\" (layout, bezel, windows, bypass, io, "
                                                 "image, unit)")
                                      .arg(visible(name))));
                sections.add(*s);
            }
        if (sections.empty())
            return ctx.finish(ps->usage(QStringLiteral("--only names no section")));
    }
    if (ps->isSet("network"))
        sections.add(Section::Network);

    QList<Named> named;
    if (!parseAll(ctx, pos, &named))
        return ctx.finish(Trouble);
    QList<Mapping> maps;
    if (!parseMaps(*ps, &maps))
        return ctx.finish(Trouble);
    auto file = std::make_shared<WallFile>();
    if (!readFile(ctx, fileName, file.get()))
        return ctx.finish(Trouble);
    for (const Mapping &m : maps)
        if (file->indexOfMac(m.mac) < 0)
            return ctx.finish(ps->usage(QStringLiteral("--map: the file holds no entry for %1").arg(m.mac)));

    searchOrSkip(ctx, ps->isSet("no-search"), ps->value("adapter"), fileWanted(*file, named, maps),
        [&ctx, ps, file, sections, named, maps](const SearchResult &s) {
            if (ctx.interrupts.caught())
                return ctx.finish(ctx.interruptedExit(QStringLiteral("nothing was sent")));
            QList<Target> targets;
            QStringList notFound;
            if (!named.isEmpty() || maps.isEmpty())
                fileTargets(*file, named, s, &targets, &notFound);
            applyMaps(*file, maps, s, &targets, &notFound);
            if (!settleTargets(ctx, targets, notFound))
                return ctx.finish(Trouble);

            RestoreJob *job = ctx.make<RestoreJob>();
            for (int i = 0; i < targets.size(); ++i)
                job->add(i, file->controllers[targets[i].entry], sections);
            auto planFor = [job](int i) { return job->plan(i); };
            if (ps->isSet("dry-run")) {
                for (int i = 0; i < targets.size(); ++i) {
                    const WallEntry &e = file->controllers[targets[i].entry];
                    ctx.out(QStringLiteral("# %1 %2%3")
                                .arg(e.mac, targets[i].address,
                                    targets[i].mac.isEmpty() || targets[i].mac == e.mac
                                        ? QString()
                                        : QStringLiteral(" (the controller there is %1)").arg(targets[i].mac)));
                    for (QByteArray line : planFor(i).lines()) {
                        line.chop(2);
                        ctx.out(QString::fromLatin1(line));
                    }
                }
                return ctx.finish(notFound.isEmpty() ? Done : Failed);
            }

            Runner *runner = ctx.make<Runner>(ctx, targets, planFor, QStringLiteral("restore"));
            struct Tally {
                QStringList partly;
                int done = 0;
            };
            auto tally = std::make_shared<Tally>();
            runner->onFinished = [&ctx, runner, file, targets, job, tally](int i) {
                const Runner::Result &r = runner->results()[i];
                const WallEntry &e = file->controllers[targets[i].entry];
                const QString who = targets[i].mac.isEmpty() || targets[i].mac == e.mac
                    ? targets[i].name()
                    : QStringLiteral("%1 (entry of %2)").arg(targets[i].name(), e.mac);
                const RestoreOutcome o = r.reached ? job->take(i, r.job) : job->notReached(i, r.why);
                if (o.state == RestoreOutcome::State::Restored)
                    ++tally->done;
                else if (o.state == RestoreOutcome::State::Partly)
                    tally->partly << who;
                ctx.error(who + QStringLiteral(": ") + o.text);
            };
            runner->run([&ctx, targets, notFound, tally] {
                const int total = int(targets.size() + notFound.size());
                ctx.out(QStringLiteral("restored %1 of %2 controller%3")
                            .arg(tally->done)
                            .arg(total)
                            .arg(total == 1 ? "" : "s"));
                // The list once, on stderr: in the interrupt's line when there is one.
                const QString partlyList
                    = QStringLiteral("partly restored: ") + tally->partly.join(QStringLiteral(", "));
                if (ctx.interrupts.caught())
                    return ctx.finish(ctx.interruptedExit(tally->partly.isEmpty()
                            ? QStringLiteral("no controller was left partly restored")
                            : partlyList));
                if (!tally->partly.isEmpty())
                    ctx.error(partlyList);
                ctx.finish(tally->done == total ? Done : Failed);
            });
        });
}

} // namespace

const Command &restoreCommand()
{
    static const Command c {
        QStringLiteral("restore"),
        QStringLiteral("FILE [ADDRESS...] [--only SECTION[,SECTION...]] [--map MAC=ADDRESS]... [--network] "
                       "[--dry-run]"),
        QStringLiteral("send the settings of a wall file to the controllers"),
        QStringLiteral("FILE [ADDRESS...] [--only SECTION[,SECTION...]] [--map MAC=ADDRESS]... [--network] "
                       "[--dry-run] [--no-search] [--adapter NAME|ADDRESS]"),
        QStringLiteral("Sends every setting the wall file FILE holds, with the commands TV's pages send.\n"
                       "Without ADDRESS: every controller the file names, at the address the search finds\n"
                       "for its MAC, else at the address in the file. Sections: unit, layout, bypass, bezel,\n"
                       "windows, io, image; the network settings only with --network, last."),
        { { QStringLiteral("FILE"), QStringLiteral("The wall file."), {} },
            { QStringLiteral("ADDRESS"), QStringLiteral("Restore only these controllers (address or MAC)."),
                QStringLiteral("[ADDRESS...]") } },
        { QCommandLineOption(QStringLiteral("only"),
              QStringLiteral("Send only these sections (layout, bezel, windows, bypass, io, image, unit)."),
              QStringLiteral("SECTION[,SECTION...]")),
            option::map(QStringLiteral("Send the entry of MAC to the controller at ADDRESS (a replacement); with "
                                       "--map and no\nADDRESS only the mapped entries are sent.")),
            QCommandLineOption(QStringLiteral("network"),
                QStringLiteral(
                    "Also send the network settings (address mode, address, mask, gateway), last, and re-link.")),
            QCommandLineOption(QStringLiteral("dry-run"),
                QStringLiteral("Print, per controller, the exact command lines a restore sends; connect to nothing.")),
            option::noSearch(), option::adapter(), option::verbose() },
        run,
    };
    return c;
}

} // namespace cli
