#include "sim_config.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace sim {

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool toInt(const QJsonValue &v, int lo, int hi, int &out)
{
    if (!v.isDouble())
        return false;
    // Range first: converting a double beyond qint64 is undefined.
    const double d = v.toDouble();
    if (d < lo || d > hi || d != std::trunc(d))
        return false;
    out = int(d);
    return true;
}

bool toAddress(const QJsonValue &v, QHostAddress &out)
{
    QHostAddress a;
    if (!v.isString() || !a.setAddress(v.toString()) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    out = a;
    return true;
}

bool toMac(const QJsonValue &v, discovery::MacBytes &out)
{
    const QList<QByteArray> parts = v.toString().toLatin1().split(':');
    if (!v.isString() || parts.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint b = parts[i].toUInt(&ok, 16);
        if (!ok || parts[i].size() != 2 || b > 255)
            return false;
        out[i] = std::uint8_t(b);
    }
    return true;
}

bool latin1Text(const QJsonValue &v, QString &out)
{
    if (!v.isString())
        return false;
    const QString s = v.toString();
    for (QChar c : s) {
        if (c.unicode() > 0xFF)
            return false;
    }
    out = s;
    return true;
}

} // namespace

bool parseFaults(const QJsonObject &o, Faults &f, QString *error)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        bool ok = true;
        auto flag = [&](bool &field) {
            ok = v.isBool();
            field = v.toBool();
        };
        auto names = [&](QSet<QString> &field) {
            ok = v.isArray();
            field.clear();
            for (const QJsonValue &m : v.toArray()) {
                ok = ok && m.isString();
                field.insert(m.toString());
            }
        };
        if (k == QLatin1String("silentMnemonics")) {
            names(f.silentMnemonics);
        } else if (k == QLatin1String("splitMnemonics")) {
            names(f.splitMnemonics);
        } else if (k == QLatin1String("splitAt")) {
            ok = toInt(v, 0, 1 << 20, f.splitAt);
        } else if (k == QLatin1String("splitGapMs")) {
            ok = toInt(v, -1, 600000, f.splitGapMs);
        } else if (k == QLatin1String("replyValues")) {
            ok = v.isObject();
            f.replyValues.clear();
            const QJsonObject values = v.toObject();
            for (auto e = values.begin(); ok && e != values.end(); ++e) {
                ValueOverride o;
                QString text;
                if (e.value().isObject()) {
                    const QJsonObject entry = e.value().toObject();
                    ok = (!entry.contains(QStringLiteral("unit"))
                             || toInt(entry.value(QStringLiteral("unit")), 0, 1000, o.unit))
                        && latin1Text(entry.value(QStringLiteral("text")), text);
                    for (const QString &key : entry.keys())
                        ok = ok && (key == QLatin1String("unit") || key == QLatin1String("text"));
                } else {
                    ok = latin1Text(e.value(), text);
                }
                o.text = text.toLatin1();
                f.replyValues.insert(e.key(), o);
            }
        } else if (k == QLatin1String("unaskedLines")) {
            ok = v.isArray();
            f.unaskedLines.clear();
            for (const QJsonValue &l : v.toArray()) {
                QString line;
                ok = ok && latin1Text(l, line);
                f.unaskedLines << line;
            }
        } else if (k == QLatin1String("unaskedIntervalMs")) {
            ok = toInt(v, 0, 600000, f.unaskedIntervalMs);
        } else if (k == QLatin1String("replyDelayMs")) {
            ok = toInt(v, 0, 600000, f.replyDelayMs);
        } else if (k == QLatin1String("closeAfterCommands")) {
            ok = toInt(v, -1, 1 << 30, f.closeAfterCommands);
        } else if (k == QLatin1String("splitReplies")) {
            flag(f.splitReplies);
        } else if (k == QLatin1String("coalesceReplies")) {
            flag(f.coalesceReplies);
        } else if (k == QLatin1String("omitCrLf")) {
            flag(f.omitCrLf);
        } else if (k == QLatin1String("answerBothSearchCopies")) {
            flag(f.answerBothSearchCopies);
        } else if (k == QLatin1String("foreignProductName")) {
            flag(f.foreignProductName);
        } else if (k == QLatin1String("badCheck")) {
            flag(f.badCheck);
        } else if (k == QLatin1String("swappedCheck")) {
            flag(f.swappedCheck);
        } else if (k == QLatin1String("refuseConnections")) {
            flag(f.refuseConnections);
        } else if (k == QLatin1String("silentDiscovery")) {
            flag(f.silentDiscovery);
        } else {
            return fail(error, QStringLiteral("unknown fault \"%1\"").arg(k));
        }
        if (!ok)
            return fail(error, QStringLiteral("bad value for fault \"%1\"").arg(k));
    }
    return true;
}

bool applyOverrides(const QJsonObject &o, ControllerSpec &entry, QString *error)
{
    ControllerConfig &c = entry.config;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        bool ok = true;
        int n = 0;
        if (k == QLatin1String("index")) {
            continue;
        } else if (k == QLatin1String("faults")) {
            if (!v.isObject())
                return fail(error, QStringLiteral("\"faults\" must be an object"));
            if (!parseFaults(v.toObject(), entry.faults, error))
                return false;
            continue;
        } else if (k == QLatin1String("mac")) {
            ok = toMac(v, c.mac);
        } else if (k == QLatin1String("ip")) {
            ok = toAddress(v, c.ip);
        } else if (k == QLatin1String("subnetMask")) {
            ok = toAddress(v, c.subnetMask);
        } else if (k == QLatin1String("gateway")) {
            ok = toAddress(v, c.gateway);
        } else if (k == QLatin1String("dns")) {
            ok = toAddress(v, c.dns);
        } else if (k == QLatin1String("productId")) {
            const QByteArray hex = v.toString().toLatin1();
            c.productId = QByteArray::fromHex(hex);
            ok = v.isString() && hex.size() % 2 == 0 && c.productId.size() * 2 == hex.size() && hex.size() <= 64;
        } else if (k == QLatin1String("productName")) {
            ok = latin1Text(v, c.productName);
        } else if (k == QLatin1String("serialNumber")) {
            ok = latin1Text(v, c.serialNumber);
        } else if (k == QLatin1String("firmwareVersion")) {
            ok = latin1Text(v, c.firmwareVersion);
        } else if (k == QLatin1String("hardwareVersion")) {
            ok = latin1Text(v, c.hardwareVersion);
        } else if (k == QLatin1String("description")) {
            ok = latin1Text(v, c.description);
        } else if (k == QLatin1String("firmwareCode")) {
            ok = toInt(v, 0, 999, c.firmwareCode);
        } else if (k == QLatin1String("ipMode")) {
            ok = toInt(v, 0, 1, c.ipMode);
        } else if (k == QLatin1String("webPort")) {
            ok = toInt(v, 0, 65535, n);
            c.webPort = quint16(n);
        } else if (k == QLatin1String("telnetPort")) {
            ok = toInt(v, 0, 65535, n);
            c.telnetPort = quint16(n);
        } else {
            return fail(error, QStringLiteral("unknown key \"%1\"").arg(k));
        }
        if (!ok)
            return fail(error, QStringLiteral("bad value for \"%1\"").arg(k));
    }
    return true;
}

bool parseSimFile(const QByteArray &json, SimFile &out, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(error, QStringLiteral("not JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset));
    if (!doc.isObject())
        return fail(error, QStringLiteral("the file must hold one JSON object"));
    const QJsonObject o = doc.object();
    SimFile f;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        if (k == QLatin1String("count")) {
            if (!toInt(it.value(), 1, 300, f.count))
                return fail(error, QStringLiteral("\"count\" must be 1 to 300"));
        } else if (k == QLatin1String("first")) {
            if (!toAddress(it.value(), f.first))
                return fail(error, QStringLiteral("\"first\" must be an IPv4 address"));
        } else if (k == QLatin1String("all")) {
            if (!it.value().isObject())
                return fail(error, QStringLiteral("\"all\" must be an object"));
            f.all = it.value().toObject();
        } else if (k == QLatin1String("controllers")) {
            if (!it.value().isArray())
                return fail(error, QStringLiteral("\"controllers\" must be an array"));
            for (const QJsonValue &c : it.value().toArray()) {
                int index = 0;
                if (!c.isObject() || !toInt(c.toObject().value(QStringLiteral("index")), 0, 299, index))
                    return fail(error, QStringLiteral("every entry of \"controllers\" needs an \"index\" 0 to 299"));
                f.controllers.append(c.toObject());
            }
        } else {
            return fail(error, QStringLiteral("unknown key \"%1\"").arg(k));
        }
    }
    out = f;
    return true;
}

bool buildControllers(const SimFile &file, const QHostAddress &defaultFirst, QList<ControllerSpec> &out, QString *error)
{
    const QHostAddress first = file.first.isNull() ? defaultFirst : file.first;
    QList<ControllerSpec> specs;
    for (int i = 0; i < file.count; ++i) {
        ControllerSpec s { defaultConfig(i, controllerAddress(first, i)), {} };
        if (!applyOverrides(file.all, s, error))
            return false;
        specs.append(s);
    }
    for (const QJsonObject &o : file.controllers) {
        const int index = o.value(QStringLiteral("index")).toInt();
        if (index >= file.count)
            return fail(error, QStringLiteral("controller index %1 is beyond \"count\" %2").arg(index).arg(file.count));
        QString why;
        if (!applyOverrides(o, specs[index], &why))
            return fail(error, QStringLiteral("controller %1: %2").arg(index).arg(why));
    }
    for (int i = 0; i < specs.size(); ++i) {
        QByteArray reply;
        if (!buildDeviceReply(specs[i].config, {}, reply))
            return fail(error,
                QStringLiteral("controller %1: its texts do not fit one device reply "
                               "(255 item bytes)")
                    .arg(i));
    }
    out = specs;
    return true;
}

} // namespace sim
