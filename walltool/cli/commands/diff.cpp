// diff: every value that differs from what a restore of the file would send.
#include "commands.h"

#include "cli.h"
#include "common.h"
#include "sequences.h"

using namespace tv;

namespace cli {

namespace {

// A value of a difference as JSON: a number where it is one, an address
// or the firmware as text, what the controller sent as it stood, null
// where it was not read.
QJsonValue diffJson(Value v, const QString &text)
{
    if (text == QLatin1String("(not read)"))
        return QJsonValue::Null;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && row(v).kind != Kind::Address && row(v).kind != Kind::Firmware)
        return n;
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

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
    QList<Named> named;
    if (!parseAll(ctx, pos, &named))
        return ctx.finish(Trouble);
    QList<Mapping> maps;
    if (!parseMaps(*ps, &maps))
        return ctx.finish(Trouble);
    auto file = std::make_shared<WallFile>();
    if (!readFile(ctx, fileName, file.get(), false))
        return ctx.finish(Trouble);
    for (const Mapping &m : maps)
        if (file->indexOfMac(m.mac) < 0)
            return ctx.finish(ps->usage(QStringLiteral("--map: the file holds no entry for %1").arg(m.mac)));
    searchOrSkip(ctx, ps->isSet("no-search"), ps->value("adapter"), fileWanted(*file, named, maps),
        [&ctx, ps, file, named, maps](const SearchResult &s) {
            if (ctx.interrupts.caught())
                return ctx.finish(ctx.interruptedExit(QStringLiteral("nothing was read")));
            QList<Target> targets;
            QStringList notFound;
            if (!named.isEmpty() || maps.isEmpty())
                fileTargets(*file, named, s, &targets, &notFound);
            applyMaps(*file, maps, s, &targets, &notFound);
            if (!settleTargets(ctx, targets, notFound))
                return ctx.finish(Trouble);
            SectionSet sections = SectionSet::settings();
            if (ps->isSet("network"))
                sections.add(Section::Network);

            Runner *runner = ctx.make<Runner>(
                ctx, targets, [](int) { return seq::readAll(); }, QStringLiteral("diff"));
            runner->onFinished = [&ctx, runner, targets](int i) {
                const Runner::Result &r = runner->results()[i];
                if (!r.ok)
                    ctx.error(QStringLiteral("%1: %2: not read").arg(targets[i].name(), r.why));
            };
            runner->run([&ctx, ps, file, runner, targets, notFound, sections] {
                if (ctx.interrupts.caught())
                    return ctx.finish(ctx.interruptedExit(QStringLiteral("not compared")));
                const bool json = ps->isSet("json");
                bool unreadable = !notFound.isEmpty(), differ = false;
                QJsonArray a;
                // Every controller of the comparison has its element, the unread too.
                for (const QString &n : notFound) {
                    QString head = n.section(QLatin1Char(' '), 0, 0);
                    if (head.endsWith(QLatin1Char(':')))
                        head.chop(1);
                    const auto named = parseNamed(head);
                    QJsonObject o { { QStringLiteral("read"), false }, { QStringLiteral("error"), n } };
                    if (named)
                        o.insert(named->isMac ? QStringLiteral("mac") : QStringLiteral("address"), named->text);
                    a.append(o);
                }
                for (int i = 0; i < targets.size(); ++i) {
                    QJsonObject o { { QStringLiteral("mac"), file->controllers[targets[i].entry].mac },
                        { QStringLiteral("address"), targets[i].address } };
                    if (!targets[i].mac.isEmpty() && targets[i].mac != file->controllers[targets[i].entry].mac)
                        o.insert(QStringLiteral("controller_mac"), targets[i].mac);
                    if (!runner->results()[i].ok) {
                        unreadable = true;
                        o.insert(QStringLiteral("read"), false);
                        o.insert(QStringLiteral("error"), runner->results()[i].why);
                        a.append(o);
                        continue;
                    }
                    const WallEntry &e = file->controllers[targets[i].entry];
                    const QList<Difference> d = differences(e, runner->links().link(i)->model(), sections);
                    differ = differ || !d.isEmpty();
                    QJsonArray list;
                    for (const Difference &x : d) {
                        if (json)
                            list.append(QJsonObject { { QStringLiteral("key"), keyText(x.value) },
                                { QStringLiteral("file"), diffJson(x.value, x.inFile) },
                                { QStringLiteral("controller"), diffJson(x.value, x.reported) } });
                        else
                            ctx.out(
                                QStringLiteral("%1 %2: %3: file %4, controller %5")
                                    .arg(e.mac, targets[i].address, keyText(x.value), x.inFile, visible(x.reported)));
                    }
                    o.insert(QStringLiteral("read"), true);
                    o.insert(QStringLiteral("differences"), list);
                    a.append(o);
                }
                if (json)
                    printJson(a);
                if (unreadable)
                    return ctx.finish(Trouble);
                ctx.finish(differ ? Failed : Done);
            });
        });
}

} // namespace

const Command &diffCommand()
{
    static const Command c {
        QStringLiteral("diff"),
        QStringLiteral("FILE [ADDRESS...] [--map MAC=ADDRESS]... [--network] [--json]"),
        QStringLiteral("print every value that differs from the wall file"),
        QStringLiteral("FILE [ADDRESS...] [--network] [--json] [--no-search] [--adapter NAME|ADDRESS]"),
        QStringLiteral("Reads the controllers and prints every value that differs from what a restore of FILE\n"
                       "would send (the layout cannot be read, so it is not compared; the network only with\n"
                       "--network). Exit status 0: no difference, 1: differences, 2: trouble or a controller\n"
                       "that could not be read."),
        { { QStringLiteral("FILE"), QStringLiteral("The wall file."), {} },
            { QStringLiteral("ADDRESS"), QStringLiteral("Compare only these controllers."),
                QStringLiteral("[ADDRESS...]") } },
        { QCommandLineOption(QStringLiteral("network"), QStringLiteral("Compare the network settings too.")),
            option::map(QStringLiteral("Compare the entry of MAC with the controller at ADDRESS (a replacement); with "
                                       "--map and no\nADDRESS only the mapped entries are compared.")),
            option::json(), option::noSearch(), option::adapter(), option::verbose() },
        run,
    };
    return c;
}

} // namespace cli
