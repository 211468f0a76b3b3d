// status: each controller's connection, power, unit number, firmware and
// output resolution at a glance, read side by side.
#include "commands.h"

#include <QJsonArray>
#include <QJsonObject>

#include "cli.h"
#include "common.h"
#include "wall_status.h"

using namespace tv;

namespace cli {

namespace {

QString fromView(std::string_view t)
{
    return QString::fromLatin1(t.data(), qsizetype(t.size()));
}

QJsonObject rowJson(const StatusRow &r, const ControllerModel &m)
{
    QJsonObject o;
    if (!r.mac.isEmpty())
        o.insert(QStringLiteral("mac"), r.mac);
    o.insert(QStringLiteral("address"), r.address);
    o.insert(QStringLiteral("read"), r.answered);
    o.insert(QStringLiteral("connection"), WallStatus::connectionText(r.connection));
    if (const auto on = m.number(Value::Power))
        o.insert(QStringLiteral("power"), QJsonObject { { QStringLiteral("on"), *on } });
    QJsonObject unit;
    if (const auto n = m.number(Value::UnitNumber))
        unit.insert(QStringLiteral("number"), *n);
    if (m.reading(Value::Firmware).usable())
        unit.insert(QStringLiteral("firmware"), r.firmware);
    if (!unit.isEmpty())
        o.insert(QStringLiteral("unit"), unit);
    if (const auto n = m.number(Value::Resolution)) {
        QJsonObject io { { QStringLiteral("resolution"), *n } };
        if (const std::string_view name = choiceName(Value::Resolution, *n); !name.empty())
            io.insert(QStringLiteral("resolution_name"), fromView(name));
        o.insert(QStringLiteral("io"), io);
    }
    if (r.lastReply.isValid())
        o.insert(QStringLiteral("last_reply"), r.lastReply.toString(Qt::ISODateWithMs));
    if (!r.lastFailure.isEmpty())
        o.insert(QStringLiteral("error"), r.lastFailure);
    return o;
}

void printTable(Context &ctx, const QList<StatusRow> &rows)
{
    const QStringList head { QStringLiteral("MAC"), QStringLiteral("ADDRESS"), QStringLiteral("CONNECTION"),
        QStringLiteral("POWER"), QStringLiteral("UNIT"), QStringLiteral("FIRMWARE"), QStringLiteral("RESOLUTION"),
        QStringLiteral("LAST REPLY"), QStringLiteral("LAST FAILURE") };
    QList<QStringList> table { head };
    auto orDash = [](const QString &t) { return t.isEmpty() ? QStringLiteral("-") : t; };
    for (const StatusRow &r : rows)
        table.append({ orDash(r.mac), r.address, WallStatus::connectionText(r.connection), orDash(r.power),
            orDash(r.unitNumber), orDash(r.firmware), orDash(r.resolution),
            r.lastReply.isValid() ? r.lastReply.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                                  : QStringLiteral("-"),
            orDash(visible(r.lastFailure)) });
    QList<int> widths(head.size(), 0);
    for (const QStringList &line : table)
        for (int c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], int(line[c].size()));
    for (const QStringList &line : table) {
        QString text;
        for (int c = 0; c < line.size(); ++c)
            text += c + 1 < line.size() ? line[c].leftJustified(widths[c] + 2) : line[c];
        ctx.out(text);
    }
}

void read(Context &ctx, const std::shared_ptr<Parser> &ps, const QList<Target> &targets, const QStringList &notFound)
{
    auto *links = ctx.make<LinkSet>(ctx.settings.controlPort);
    links->setReplyTimeoutMs(ctx.settings.replyTimeoutMs);
    QList<LinkSet::Controller> list;
    for (const Target &t : targets)
        list.append({ t.mac, t.address });
    links->setControllers(list);
    auto *status = ctx.make<WallStatus>(*links, ctx.settings.connectTimeoutMs);
    auto defer = std::make_shared<std::optional<Interrupts::Defer>>();
    defer->emplace();
    // An interrupt ends every connection: no new command goes out.
    QObject::connect(&ctx.interrupts, &Interrupts::interrupted, links, [links] { links->abortAll(); });
    QObject::connect(status, &WallStatus::refreshed, links,
        [&ctx, ps, links, status, targets, notFound, defer](const QList<int> &missed) {
            defer->reset();
            ctx.progress.endLive();
            // As they stood at the end of the read, before the goodbyes.
            const QList<StatusRow> rows = status->rows();
            for (int i = 0; i < links->count(); ++i)
                if (DeviceLink *l = links->link(i); l->isConnected())
                    l->disconnectFromHost();
            if (ctx.interrupts.caught())
                return ctx.finish(ctx.interruptedExit(QStringLiteral("status not read")));
            for (int i : missed)
                ctx.error(QStringLiteral("%1: %2: not read")
                              .arg(targets[i].name(),
                                  rows[i].lastFailure.isEmpty() ? WallStatus::connectionText(rows[i].connection)
                                                                : rows[i].lastFailure));
            if (ps->isSet("json")) {
                QJsonArray a;
                for (const StatusRow &r : rows)
                    a.append(rowJson(r, links->link(r.index)->model()));
                for (const QString &n : notFound)
                    a.append(QJsonObject { { QStringLiteral("read"), false }, { QStringLiteral("error"), n } });
                printJson(a);
            } else {
                printTable(ctx, rows);
            }
            ctx.finish(missed.isEmpty() && notFound.isEmpty() ? Done : Failed);
        });
    ctx.progress.live(QStringLiteral("status: reading %1 controllers").arg(targets.size()));
    status->refresh();
}

void run(Context &ctx, const Command &command, const QStringList &args)
{
    auto ps = std::make_shared<Parser>(ctx, command);
    int code = Done;
    if (!ps->parse(args, &code))
        return ctx.finish(code);
    namedOrFound(ctx, ps, true, QStringLiteral("nothing read"),
        [&ctx, ps](const QList<Target> &targets, const QStringList &notFound) { read(ctx, ps, targets, notFound); });
}

} // namespace

const Command &statusCommand()
{
    static const Command c {
        QStringLiteral("status"),
        QStringLiteral("[ADDRESS...] [--json]"),
        QStringLiteral("print each controller's connection, power, unit number, firmware and resolution"),
        QStringLiteral("[ADDRESS...] [--json] [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Reads each controller's power, unit number, firmware and output resolution, side by\n"
                       "side, and prints one row per controller with its connection, last reply and last\n"
                       "failure. ADDRESS is a dotted IPv4 address or a MAC; a search matches the two.\n"
                       "Without ADDRESS: every controller the search finds. Exit status 1 when any did\n"
                       "not answer."),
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
