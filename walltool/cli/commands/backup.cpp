// backup: the controllers' values to a wall file.
#include "commands.h"

#include "cli.h"
#include "common.h"
#include "sequences.h"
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
    if (!ps->isSet("output"))
        return ctx.finish(ps->usage(QStringLiteral("-o FILE is missing")));
    const QString fileName = ps->value("output");
    QList<Named> named;
    if (!parseAll(ctx, ps->p.positionalArguments(), &named))
        return ctx.finish(Trouble);
    QList<Mapping> maps;
    if (!parseMaps(*ps, &maps))
        return ctx.finish(Trouble);
    // The earlier file, and whether FILE can be written, before any search
    // or read: a backup that cannot land is no backup.
    BackupJob *job = ctx.make<BackupJob>();
    QString why;
    switch (job->open(fileName, &why)) {
    case BackupJob::Refusal::Unreadable:
        ctx.error(visible(why));
        ctx.error(
            QStringLiteral("%1 is left as it is: give another FILE, or move this one away").arg(visible(fileName)));
        return ctx.finish(Trouble);
    case BackupJob::Refusal::Unwritable: ctx.error(visible(why)); return ctx.finish(Trouble);
    case BackupJob::Refusal::None: break;
    }
    const bool haveEarlier = job->hadEarlier();
    for (const Mapping &m : maps)
        if (job->earlier().indexOfMac(m.mac) < 0)
            return ctx.finish(
                ps->usage(QStringLiteral("--map: %1 holds no entry for %2").arg(visible(fileName), m.mac)));
    // Named ones end the search early once they, the replacements and the
    // earlier file's entries (whose replacement it would tell) have answered.
    Wanted wanted;
    if (!named.isEmpty()) {
        for (const Named &n : named)
            wanted.add(n);
        for (const Mapping &m : maps)
            wanted.add(m.to);
        for (const WallEntry &e : job->earlier().controllers)
            wanted.macs << e.mac;
    }
    searchOrSkip(ctx, ps->isSet("no-search"), ps->value("adapter"), wanted,
        [&ctx, fileName, named, maps, job, haveEarlier](const SearchResult &s) {
            if (ctx.interrupts.caught())
                return ctx.finish(ctx.interruptedExit(QStringLiteral("nothing was sent")));
            // The replacements: each takes over its old entry, and is read now.
            QList<Target> replacements;
            for (const Mapping &m : maps) {
                QStringList missing;
                const QString address = mappedAddress(m, s, &missing);
                const QString mac = m.to.isMac ? m.to.text : s.macOf(address);
                if (mac.isEmpty() && missing.isEmpty())
                    missing << QStringLiteral("--map %1=%2: no search answer names the controller at %2, so its MAC is "
                                              "not known")
                                   .arg(m.mac, address);
                if (!missing.isEmpty()) {
                    ctx.error(missing.first());
                    ctx.error(QStringLiteral("nothing read: %1 is left as it is").arg(visible(fileName)));
                    return ctx.finish(Trouble);
                }
                job->move({ m.mac, mac, address });
                replacements << Target { mac, address, -1 };
            }

            const WallFile &earlier = job->earlier();
            QList<Target> targets;
            QStringList notFound;
            if (!named.isEmpty()) {
                namedTargets(named, s, haveEarlier ? &earlier : nullptr, &targets, &notFound);
            } else if (!s.found.isEmpty()) {
                for (const Found &f : s.found)
                    targets << Target { f.mac, f.ip, -1 };
            } else {
                for (const WallEntry &e : earlier.controllers) {
                    const QString ip = s.ipOf(e.mac);
                    targets << Target { e.mac, ip.isEmpty() ? e.address : ip, -1 };
                }
            }
            targets << replacements;
            if (!settleTargets(ctx, targets, notFound))
                return ctx.finish(Trouble);
            // An entry whose controller seems replaced is kept, and the way to move it told.
            for (const WallEntry &e : earlier.controllers)
                if (const QString there = s.macOf(e.address); s.ran && s.ipOf(e.mac).isEmpty() && !there.isEmpty())
                    ctx.error(
                        QStringLiteral("%1: not found, its entry kept; %2 answers at %3 now (--map %1=%3 gives it "
                                       "this entry's layout)")
                            .arg(e.mac, there, e.address));
            // The file keys every entry by MAC: a controller without one has no place in it.
            QList<Target> keyed;
            for (const Target &t : targets) {
                if (t.mac.isEmpty())
                    notFound << t.address;
                if (t.mac.isEmpty())
                    ctx.error(QStringLiteral("%1: no search answer names its MAC and the file holds no entry at that "
                                             "address, so it has no place in the file: not read")
                                  .arg(t.address));
                else
                    keyed << t;
            }
            if (keyed.isEmpty()) {
                ctx.error(QStringLiteral("no controller to back up: %1 not written").arg(visible(fileName)));
                return ctx.finish(Failed);
            }

            Runner *runner = ctx.make<Runner>(
                ctx, keyed, [](int) { return BackupJob::plan(); }, QStringLiteral("backup"));
            auto failed = std::make_shared<int>(0);
            runner->onFinished = [&ctx, runner, keyed, job, failed](int i) {
                const Runner::Result &r = runner->results()[i];
                const BackupResult &b = r.ok
                    ? job->take(i, keyed[i].mac, keyed[i].address, r.job, runner->links().link(i)->model())
                    : job->notRead(i, keyed[i].mac, keyed[i].address, r.why);
                if (b.state == BackupResult::State::NotRead) {
                    ++*failed;
                    ctx.error(QStringLiteral("%1: %2: not backed up%3")
                                  .arg(keyed[i].name(), b.why,
                                      b.keptEarlier ? QStringLiteral(", its earlier entry kept") : QString()));
                    return;
                }
                for (const QString &p : b.leftOut)
                    ctx.error(QStringLiteral("%1: %2: its section is not backed up").arg(keyed[i].name(), visible(p)));
                if (!b.leftOut.isEmpty())
                    ++*failed;
                else
                    ctx.error(QStringLiteral("%1: backed up").arg(keyed[i].name()));
            };
            runner->run([&ctx, fileName, job, haveEarlier, keyed, notFound, failed] {
                if (ctx.interrupts.caught())
                    return ctx.finish(ctx.interruptedExit(visible(fileName) + QStringLiteral(" not written")));
                if (job->fresh().isEmpty()) {
                    ctx.error(QStringLiteral("nothing backed up: %1 not written").arg(visible(fileName)));
                    return ctx.finish(Failed);
                }
                if (!job->write()) {
                    ctx.error(visible(job->writeError()));
                    return ctx.finish(Trouble);
                }
                ctx.out(QStringLiteral("backed up %1 of %2 controller%3 to %4")
                            .arg(job->fresh().size())
                            .arg(keyed.size() + notFound.size())
                            .arg(keyed.size() + notFound.size() == 1 ? "" : "s", visible(fileName)));
                if (const QString kept = job->keptText(); haveEarlier && !kept.isEmpty())
                    ctx.out(QStringLiteral("kept from the earlier file: ") + kept);
                ctx.finish(*failed > 0 || !notFound.isEmpty() ? Failed : Done);
            });
        });
}

} // namespace

const Command &backupCommand()
{
    static const Command c {
        QStringLiteral("backup"),
        QStringLiteral("[ADDRESS...] -o FILE [--map MAC=ADDRESS]..."),
        QStringLiteral("read the controllers and write their settings to a wall file"),
        QStringLiteral(
            "[ADDRESS...] -o FILE [--map MAC=ADDRESS]... [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Reads every listed controller side by side and writes their values to the wall file\n"
                       "FILE. Without ADDRESS: every controller the search finds. Where FILE is a wall file\n"
                       "already, what a controller cannot report (the layout), the wall and the entries of\n"
                       "controllers not read now are kept; a controller that fails keeps its earlier entry."),
        { { QStringLiteral("ADDRESS"), QStringLiteral("A controller's address or MAC."),
            QStringLiteral("[ADDRESS...]") } },
        { QCommandLineOption({ QStringLiteral("o"), QStringLiteral("output") },
              QStringLiteral("The wall file to write."), QStringLiteral("FILE")),
            option::map(QStringLiteral("The controller at ADDRESS replaces MAC: the file's entry of MAC (its layout)\n"
                                       "becomes that controller's, and MAC's entry goes.")),
            option::noSearch(), option::adapter(), option::verbose() },
        run,
    };
    return c;
}

} // namespace cli
