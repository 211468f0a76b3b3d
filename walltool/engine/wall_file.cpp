#include "wall_file.h"

#include "restore_outcome.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_write.h"

namespace tv {

namespace {

QString str(std::string_view s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// The value's name inside its section: "brightness_a", "a.columns".
QString nameInSection(const ValueRow &r)
{
    const QString key = str(r.key);
    return key.mid(key.indexOf(QLatin1Char('.')) + 1);
}

bool inFile(const ValueRow &r)
{
    return r.section != Section::Power;
}

bool isText(const ValueRow &r)
{
    return r.kind == Kind::Address || r.kind == Kind::Firmware;
}

constexpr const char *kOutputs[4] = { "a", "b", "c", "d" };

bool isMacText(const QString &text)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){5}$"));
    return mac.match(text).hasMatch();
}

QString describe(const QJsonValue &v);

} // namespace

QString plainAddress(const QString &text)
{
    static const QRegularExpression quad(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = quad.match(text);
    if (!m.hasMatch())
        return {};
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        const int octet = m.captured(i).toInt();
        if (octet > 255)
            return {};
        parts << QString::number(octet);
    }
    return parts.join(QLatin1Char('.'));
}

namespace {

// A JSON value as a message shows it; file text is kept to one short line.
QString describe(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::String: {
        QString s = v.toString();
        if (s.size() > 40)
            s = s.left(40) + QStringLiteral("...");
        for (QChar &c : s)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = QChar(0xfffd);
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// Checks one file, keeping the first fault with its JSON path.
class Checker {
public:
    Checker(const QString &name, QString *error)
        : m_name(name)
        , m_error(error)
    {
    }

    bool fail(const QString &path, const QString &what)
    {
        if (m_error)
            *m_error = m_name + QStringLiteral(": ") + (path.isEmpty() ? what : path + QStringLiteral(": ") + what);
        return false;
    }

    static QString join(const QString &path, const QString &key)
    {
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

    // Every key of `o` must be one of `known`.
    bool onlyKnown(const QJsonObject &o, const QString &path, const QStringList &known)
    {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!known.contains(it.key()))
                return fail(join(path, it.key()),
                    QStringLiteral("unknown key (known here: %1)").arg(known.join(QStringLiteral(", "))));
        return true;
    }

    bool object(const QJsonObject &parent, const QString &key, const QString &path, QJsonObject *out)
    {
        const QJsonValue v = parent.value(key);
        if (v.isUndefined())
            return fail(join(path, key), QStringLiteral("missing"));
        if (!v.isObject())
            return fail(join(path, key), describe(v) + QStringLiteral(" is not an object"));
        *out = v.toObject();
        return true;
    }

    bool whole(const QJsonObject &parent, const QString &key, const QString &path, int lo, int hi, int *out)
    {
        const QJsonValue v = parent.value(key);
        const QString at = join(path, key);
        if (v.isUndefined())
            return fail(at, QStringLiteral("missing"));
        if (!v.isDouble())
            return fail(at, describe(v) + QStringLiteral(" is not a number"));
        const double d = v.toDouble();
        if (std::floor(d) != d)
            return fail(at, describe(v) + QStringLiteral(" is not a whole number"));
        if (d < lo || d > hi)
            return fail(at, QStringLiteral("%1 is outside %2..%3").arg(describe(v)).arg(lo).arg(hi));
        *out = int(d);
        return true;
    }

    bool millimetres(const QJsonObject &parent, const QString &key, const QString &path, bool positive, double *out)
    {
        const QJsonValue v = parent.value(key);
        const QString at = join(path, key);
        if (v.isUndefined())
            return fail(at, QStringLiteral("missing"));
        if (!v.isDouble())
            return fail(at, describe(v) + QStringLiteral(" is not a number"));
        const double d = v.toDouble();
        const double hi = positive ? 10000 : 1000;
        if ((positive ? d <= 0 : d < 0) || d > hi)
            return fail(at,
                QStringLiteral("%1 is outside %2..%3 mm")
                    .arg(describe(v), positive ? QStringLiteral("0 (not included)") : QStringLiteral("0"))
                    .arg(hi));
        *out = d;
        return true;
    }

    bool text(const QJsonObject &parent, const QString &key, const QString &path, QString *out)
    {
        const QJsonValue v = parent.value(key);
        if (v.isUndefined())
            return fail(join(path, key), QStringLiteral("missing"));
        if (!v.isString())
            return fail(join(path, key), describe(v) + QStringLiteral(" is not a text"));
        *out = v.toString();
        return true;
    }

private:
    QString m_name;
    QString *m_error;
};

bool readWall(Checker &c, const QJsonObject &o, WallDesign *w)
{
    const QString path = QStringLiteral("wall");
    if (!c.onlyKnown(o, path, { QStringLiteral("columns"), QStringLiteral("rows"), QStringLiteral("screen") }))
        return false;
    if (!c.whole(o, QStringLiteral("columns"), path, 1, 15, &w->columns)
        || !c.whole(o, QStringLiteral("rows"), path, 1, 15, &w->rows))
        return false;
    QJsonObject s;
    if (!c.object(o, QStringLiteral("screen"), path, &s))
        return false;
    const QString sp = QStringLiteral("wall.screen");
    if (!c.onlyKnown(s, sp,
            { QStringLiteral("active_width_mm"), QStringLiteral("active_height_mm"), QStringLiteral("frame_left_mm"),
                QStringLiteral("frame_right_mm"), QStringLiteral("frame_top_mm"), QStringLiteral("frame_bottom_mm"),
                QStringLiteral("orientation"), QStringLiteral("model") }))
        return false;
    ScreenSize &z = w->screen;
    if (!c.millimetres(s, QStringLiteral("active_width_mm"), sp, true, &z.activeWidth)
        || !c.millimetres(s, QStringLiteral("active_height_mm"), sp, true, &z.activeHeight)
        || !c.millimetres(s, QStringLiteral("frame_left_mm"), sp, false, &z.frameLeft)
        || !c.millimetres(s, QStringLiteral("frame_right_mm"), sp, false, &z.frameRight)
        || !c.millimetres(s, QStringLiteral("frame_top_mm"), sp, false, &z.frameTop)
        || !c.millimetres(s, QStringLiteral("frame_bottom_mm"), sp, false, &z.frameBottom))
        return false;
    QString orientation;
    if (!c.text(s, QStringLiteral("orientation"), sp, &orientation))
        return false;
    if (orientation != QLatin1String("landscape") && orientation != QLatin1String("portrait"))
        return c.fail(sp + QStringLiteral(".orientation"),
            describe(orientation) + QStringLiteral(" is neither \"landscape\" nor \"portrait\""));
    z.portrait = orientation == QLatin1String("portrait");
    w->screenModel.clear();
    if (s.contains(QLatin1String("model"))) {
        if (!c.text(s, QStringLiteral("model"), sp, &w->screenModel))
            return false;
        if (w->screenModel.size() > kMaxScreenModelName)
            return c.fail(sp + QStringLiteral(".model"),
                QStringLiteral("a name of %1 characters is longer than %2")
                    .arg(w->screenModel.size())
                    .arg(kMaxScreenModelName));
    }
    return true;
}

bool readLayout(Checker &c, const QJsonObject &o, const QString &path, WallEntry *e)
{
    if (!c.onlyKnown(o, path, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") }))
        return false;
    for (int n = 1; n <= 4; ++n) {
        const QString letter = QLatin1String(kOutputs[n - 1]);
        if (!o.contains(letter))
            continue;
        QJsonObject out;
        if (!c.object(o, letter, path, &out))
            return false;
        const QString at = Checker::join(path, letter);
        if (!c.onlyKnown(out, at, { QStringLiteral("columns"), QStringLiteral("rows"), QStringLiteral("position") }))
            return false;
        int columns = 0, rows = 0, position = 0;
        const std::size_t i = std::size_t(n - 1);
        if (!c.whole(
                out, QStringLiteral("columns"), at, row(kLayoutColumns[i]).min, row(kLayoutColumns[i]).max, &columns)
            || !c.whole(out, QStringLiteral("rows"), at, row(kLayoutRows[i]).min, row(kLayoutRows[i]).max, &rows)
            || !c.whole(out, QStringLiteral("position"), at, row(kLayoutPositions[i]).min, columns * rows, &position))
            return false;
        e->set(kLayoutColumns[i], columns);
        e->set(kLayoutRows[i], rows);
        e->set(kLayoutPositions[i], position);
    }
    return true;
}

quint32 addressBits(const QString &plain)
{
    quint32 bits = 0;
    for (const QString &octet : plain.split(QLatin1Char('.')))
        bits = bits << 8 | octet.toUInt();
    return bits;
}

// Why `a` can be no controller's own address nor a gateway; empty if it can.
QString notHost(quint32 a, bool loopbackToo)
{
    if (a == 0)
        return QStringLiteral("the unspecified address");
    if (a == 0xffffffffu)
        return QStringLiteral("the broadcast address");
    if (a >> 24 == 127 && !loopbackToo)
        return QStringLiteral("a loopback address");
    if (a >> 28 == 0xe)
        return QStringLiteral("a multicast address");
    return {};
}

// A static setting goes out as it stands and may move the controller out of
// reach, so it must make sense as a whole. A DHCP entry's addresses are only
// what the controller reported, and are never sent.
bool checkNetwork(Checker &c, const QString &path, const WallEntry &e)
{
    if (e.number(Value::NetMode) != 1)
        return true;
    const auto at = [&](Value v) { return Checker::join(path, nameInSection(row(v))); };
    const QString addressText = e.text(Value::NetAddress), maskText = e.text(Value::NetMask),
                  gatewayText = e.text(Value::NetGateway);
    const quint32 a = addressBits(addressText), m = addressBits(maskText), g = addressBits(gatewayText);
    // A controller reached on loopback (one simulated on this machine)
    // reports the loopback address it is reached at; nothing else takes one.
    const bool loopback = a >> 24 == 127 && addressText == e.address;
    if (const QString why = notHost(a, loopback); !why.isEmpty())
        return c.fail(
            at(Value::NetAddress), describe(addressText) + QStringLiteral(" is %1, no controller's address").arg(why));
    if (m == 0)
        return c.fail(
            at(Value::NetMask), describe(maskText) + QStringLiteral(" is no network mask: it leaves no network"));
    if ((~m & (~m + 1)) != 0)
        return c.fail(at(Value::NetMask),
            describe(maskText) + QStringLiteral(" is no network mask: its ones are not contiguous"));
    const auto ownNetwork = [&](Value v, quint32 x, const QString &text) {
        if ((x & ~m) == 0)
            return c.fail(at(v), describe(text) + QStringLiteral(" is the network address of mask %1").arg(maskText));
        if ((x | m) == 0xffffffffu)
            return c.fail(at(v), describe(text) + QStringLiteral(" is the broadcast address of mask %1").arg(maskText));
        return true;
    };
    if (!ownNetwork(Value::NetAddress, a, addressText))
        return false;
    if (g == 0)
        return true; // no gateway
    if (const QString why = notHost(g, loopback); !why.isEmpty())
        return c.fail(at(Value::NetGateway), describe(gatewayText) + QStringLiteral(" is %1, no gateway").arg(why));
    if ((g & m) != (a & m)) {
        int prefix = 0;
        for (quint32 bit = 0x80000000u; bit & m; bit >>= 1)
            ++prefix;
        const quint32 n = a & m;
        return c.fail(at(Value::NetGateway),
            describe(gatewayText)
                + QStringLiteral(" is outside the address's network %1.%2.%3.%4/%5")
                      .arg(n >> 24)
                      .arg(n >> 16 & 0xff)
                      .arg(n >> 8 & 0xff)
                      .arg(n & 0xff)
                      .arg(prefix));
    }
    return ownNetwork(Value::NetGateway, g, gatewayText);
}

bool readSection(Checker &c, Section s, const QJsonObject &o, const QString &path, WallEntry *e)
{
    if (s == Section::Layout)
        return readLayout(c, o, path, e);
    QStringList known;
    for (const ValueRow &r : kValues)
        if (r.section == s)
            known << nameInSection(r);
    if (!c.onlyKnown(o, path, known))
        return false;
    for (const ValueRow &r : kValues) {
        if (r.section != s)
            continue;
        const QString name = nameInSection(r);
        const QString at = Checker::join(path, name);
        if (r.kind == Kind::Firmware) {
            // For information only: optional, and never sent back.
            if (!o.contains(name))
                continue;
            QString t;
            if (!c.text(o, name, path, &t))
                return false;
            static const QRegularExpression version(QStringLiteral("^\\d\\.\\d\\d$"));
            if (!version.match(t).hasMatch())
                return c.fail(at, describe(t) + QStringLiteral(" is no firmware version such as \"1.10\""));
            e->setText(r.id, t);
        } else if (r.kind == Kind::Address) {
            QString t;
            if (!c.text(o, name, path, &t))
                return false;
            const QString plain = plainAddress(t);
            if (plain.isEmpty() || plain != t)
                return c.fail(at, describe(t) + QStringLiteral(" is no dotted IPv4 address such as \"192.168.1.10\""));
            e->setText(r.id, t);
        } else {
            int n = 0;
            if (!c.whole(o, name, path, r.min, r.max, &n))
                return false;
            e->set(r.id, n);
        }
    }
    return s != Section::Network || checkNetwork(c, path, *e);
}

bool readEntry(Checker &c, const QJsonValue &v, const QString &path, WallEntry *e)
{
    if (!v.isObject())
        return c.fail(path, describe(v) + QStringLiteral(" is not an object"));
    const QJsonObject o = v.toObject();
    QStringList known { QStringLiteral("mac"), QStringLiteral("address") };
    for (Section s : kRestoreOrder)
        known << str(sectionName(s));
    if (!c.onlyKnown(o, path, known))
        return false;
    if (!c.text(o, QStringLiteral("mac"), path, &e->mac))
        return false;
    if (!isMacText(e->mac))
        return c.fail(path + QStringLiteral(".mac"),
            describe(e->mac) + QStringLiteral(" is no MAC in upper case such as \"00:1C:5A:00:00:01\""));
    if (!c.text(o, QStringLiteral("address"), path, &e->address))
        return false;
    if (plainAddress(e->address) != e->address || e->address.isEmpty())
        return c.fail(path + QStringLiteral(".address"),
            describe(e->address) + QStringLiteral(" is no dotted IPv4 address such as \"192.168.1.10\""));
    for (Section s : kRestoreOrder) {
        const QString name = str(sectionName(s));
        if (!o.contains(name))
            continue;
        QJsonObject section;
        if (!c.object(o, name, path, &section) || !readSection(c, s, section, Checker::join(path, name), e))
            return false;
    }
    return true;
}

// Line and column of a byte offset, for a JSON syntax error.
QString where(const QByteArray &json, int offset)
{
    int line = 1, column = 1;
    for (int i = 0; i < offset && i < json.size(); ++i) {
        if (json[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// Walks the text once before Qt reads it, which keeps the last of a key
// given twice: a repeated key and nesting deeper than any wall file are
// named with their JSON path. Linear in the bytes, and its stack is its own.
class KeyWalk : public nlohmann::json_sax<nlohmann::json> {
public:
    static constexpr std::size_t kMaxDepth = 16;

    QString path; // of the fault
    QString fault; // empty: none; "" with syntaxAt set: not JSON
    std::size_t syntaxAt = 0;
    bool syntax = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t &) override { return value(); }
    bool string(string_t &) override { return value(); }
    bool binary(binary_t &) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t &k) override
    {
        Frame &f = m_stack.back();
        f.key = k;
        if (!f.keys.insert(k).second)
            return failHere(QStringLiteral("given twice"));
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &) override
    {
        syntax = true;
        syntaxAt = position;
        return false;
    }

private:
    struct Frame {
        bool object;
        std::string key; // object: the key being read
        qsizetype index = -1; // array: the element being read
        std::unordered_set<std::string> keys;
    };
    std::vector<Frame> m_stack;

    bool value()
    {
        if (!m_stack.empty() && !m_stack.back().object)
            ++m_stack.back().index;
        return true;
    }
    bool open(bool object)
    {
        value();
        if (m_stack.size() >= kMaxDepth)
            return failHere(QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth));
        m_stack.push_back(Frame { object, {}, -1, {} });
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }
    bool failHere(const QString &what)
    {
        for (const Frame &f : m_stack) {
            if (!f.object)
                path += QStringLiteral("[%1]").arg(f.index);
            else
                path += (path.isEmpty() ? QString() : QStringLiteral(".")) + QString::fromStdString(f.key);
        }
        fault = what;
        return false;
    }
};

} // namespace

std::optional<Section> sectionByName(QStringView name)
{
    for (Section s : kRestoreOrder)
        if (name == str(sectionName(s)))
            return s;
    return std::nullopt;
}

bool WallEntry::hasSection(Section s) const
{
    for (const ValueRow &r : kValues)
        if (r.section == s && has(r.id))
            return true;
    return false;
}

void WallEntry::clearSection(Section s)
{
    for (const ValueRow &r : kValues)
        if (r.section == s)
            clear(r.id);
}

bool WallEntry::hasLayout(int output) const
{
    return output >= 1 && output <= 4 && has(kLayoutColumns[std::size_t(output - 1)]);
}

int WallFile::indexOfMac(const QString &mac) const
{
    for (int i = 0; i < controllers.size(); ++i)
        if (controllers[i].mac.compare(mac, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool parseWallFile(const QByteArray &json, const QString &name, WallFile *file, QString *error)
{
    Checker c(name, error);
    KeyWalk walk;
    nlohmann::json::sax_parse(json.constData(), json.constData() + json.size(), &walk);
    if (!walk.fault.isEmpty())
        return c.fail(walk.path, walk.fault);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        return c.fail({}, QStringLiteral("not JSON: %1 at %2").arg(pe.errorString(), where(json, pe.offset)));
    if (walk.syntax) // where the two readers disagree, the stricter one rules
        return c.fail({}, QStringLiteral("not JSON: malformed at %1").arg(where(json, int(walk.syntaxAt))));
    if (!doc.isObject())
        return c.fail({}, QStringLiteral("not a wall file: the top is no object"));
    const QJsonObject top = doc.object();
    QString format;
    if (!c.text(top, QStringLiteral("format"), {}, &format))
        return false;
    if (format != QLatin1String(kWallFileFormat))
        return c.fail(QStringLiteral("format"),
            describe(format) + QStringLiteral(" is not \"%1\"").arg(QLatin1String(kWallFileFormat)));
    int version = 0;
    const QJsonValue vv = top.value(QStringLiteral("version"));
    if (vv.isDouble() && vv.toDouble() > kWallFileVersion && std::floor(vv.toDouble()) == vv.toDouble())
        return c.fail(QStringLiteral("version"),
            QStringLiteral("%1 is newer than this program reads (%2)").arg(describe(vv)).arg(kWallFileVersion));
    if (!c.whole(top, QStringLiteral("version"), {}, kWallFileVersion, kWallFileVersion, &version))
        return false;
    if (!c.onlyKnown(top, {},
            { QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("wall"),
                QStringLiteral("controllers") }))
        return false;

    WallFile out;
    QHash<QString, int> macs; // a scan of the earlier entries would make reading quadratic
    if (top.contains(QStringLiteral("wall"))) {
        QJsonObject w;
        WallDesign design;
        if (!c.object(top, QStringLiteral("wall"), {}, &w) || !readWall(c, w, &design))
            return false;
        out.wall = design;
    }
    const QJsonValue list = top.value(QStringLiteral("controllers"));
    if (list.isUndefined())
        return c.fail(QStringLiteral("controllers"), QStringLiteral("missing"));
    if (!list.isArray())
        return c.fail(QStringLiteral("controllers"), describe(list) + QStringLiteral(" is not an array"));
    const QJsonArray entries = list.toArray();
    out.controllers.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString path = QStringLiteral("controllers[%1]").arg(i);
        WallEntry e;
        if (!readEntry(c, entries.at(i), path, &e))
            return false;
        const auto same = macs.constFind(e.mac);
        if (same != macs.cend())
            return c.fail(
                path + QStringLiteral(".mac"), QStringLiteral("%1 is also controllers[%2].mac").arg(e.mac).arg(*same));
        macs.insert(e.mac, int(i));
        out.controllers << std::move(e);
    }
    *file = std::move(out);
    return true;
}

bool readWallFile(const QString &fileName, WallFile *file, QString *error)
{
    auto refuse = [&](const QString &what) {
        if (error)
            *error = fileName + QStringLiteral(": ") + what;
        return false;
    };
    auto cannotRead = [&](int code) {
        return refuse(QStringLiteral("cannot read: %1").arg(QString::fromLocal8Bit(std::strerror(code))));
    };
    // Far beyond 255 controllers' worth: a file this size is no wall file.
    constexpr qint64 kMaxBytes = 16 << 20;
    const QString tooLarge = QStringLiteral("not a wall file: larger than %1 MiB").arg(kMaxBytes >> 20);
    const QByteArray native = QFile::encodeName(fileName);
    // A FIFO would block the open and a device never ends: regular files only.
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return cannotRead(errno);
    if (!S_ISREG(st.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    // Non-blocking and checked again, should a FIFO have taken its place.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return cannotRead(errno);
    QByteArray data;
    int failed = 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failed = -1;
    } else {
        // The cap counts the bytes read, not the size reported (a growing file).
        data.reserve(qsizetype(std::min<qint64>(st.st_size, kMaxBytes)) + 1);
        char buffer[64 * 1024];
        while (data.size() <= kMaxBytes) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = errno;
                break;
            }
            if (n == 0)
                break;
            data.append(buffer, qsizetype(n));
        }
    }
    ::close(fd);
    if (failed < 0)
        return refuse(QStringLiteral("not a regular file"));
    if (failed > 0)
        return cannotRead(failed);
    if (data.size() > kMaxBytes)
        return refuse(tooLarge);
    return parseWallFile(data, fileName, file, error);
}

QJsonObject entryJson(const WallEntry &e)
{
    QJsonObject o;
    o.insert(QStringLiteral("mac"), e.mac);
    o.insert(QStringLiteral("address"), e.address);
    for (Section s : kRestoreOrder) {
        if (!e.hasSection(s))
            continue;
        QJsonObject section;
        if (s == Section::Layout) {
            for (int n = 1; n <= 4; ++n) {
                if (!e.hasLayout(n))
                    continue;
                const std::size_t i = std::size_t(n - 1);
                section.insert(QLatin1String(kOutputs[i]),
                    QJsonObject { { QStringLiteral("columns"), *e.number(kLayoutColumns[i]) },
                        { QStringLiteral("rows"), *e.number(kLayoutRows[i]) },
                        { QStringLiteral("position"), *e.number(kLayoutPositions[i]) } });
            }
        } else {
            for (const ValueRow &r : kValues) {
                if (r.section != s || !e.has(r.id))
                    continue;
                if (isText(r))
                    section.insert(nameInSection(r), e.text(r.id));
                else
                    section.insert(nameInSection(r), *e.number(r.id));
            }
        }
        o.insert(str(sectionName(s)), section);
    }
    return o;
}

QByteArray wallFileJson(const WallFile &file)
{
    QJsonObject top;
    top.insert(QStringLiteral("format"), QLatin1String(kWallFileFormat));
    top.insert(QStringLiteral("version"), kWallFileVersion);
    if (file.wall) {
        const WallDesign &w = *file.wall;
        const ScreenSize &z = w.screen;
        QJsonObject screen { { QStringLiteral("active_width_mm"), z.activeWidth },
            { QStringLiteral("active_height_mm"), z.activeHeight }, { QStringLiteral("frame_left_mm"), z.frameLeft },
            { QStringLiteral("frame_right_mm"), z.frameRight }, { QStringLiteral("frame_top_mm"), z.frameTop },
            { QStringLiteral("frame_bottom_mm"), z.frameBottom },
            { QStringLiteral("orientation"), z.portrait ? QStringLiteral("portrait") : QStringLiteral("landscape") } };
        if (!w.screenModel.isEmpty())
            screen.insert(QStringLiteral("model"), w.screenModel);
        top.insert(QStringLiteral("wall"),
            QJsonObject { { QStringLiteral("columns"), w.columns }, { QStringLiteral("rows"), w.rows },
                { QStringLiteral("screen"), screen } });
    }
    QJsonArray list;
    for (const WallEntry &e : file.controllers)
        list.append(entryJson(e));
    top.insert(QStringLiteral("controllers"), list);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

bool writeWallFile(const QString &fileName, const WallFile &file, QString *error)
{
    if (const auto failed = tessellan::writeFileWhole(fileName, wallFileJson(file))) {
        if (error)
            *error = failed->message();
        return false;
    }
    return true;
}

WallEntry entryFromModel(const ControllerModel &model, QStringList *problems)
{
    WallEntry e;
    e.mac = model.mac().toUpper();
    e.address = model.address();
    for (Section s : kRestoreOrder) {
        if (s == Section::Layout)
            continue; // never read: only a file or a designer knows it
        WallEntry part;
        bool complete = true, bad = false;
        for (const ValueRow &r : kValues) {
            if (r.section != s)
                continue;
            const Reading &reading = model.reading(r.id);
            if (reading.state != Reading::State::Read) {
                complete = complete && r.kind == Kind::Firmware;
                continue;
            }
            const QString raw = QString::fromLatin1(reading.raw);
            if (r.kind == Kind::Firmware) {
                // "110": major digit, two minor digits.
                if (reading.usable() && raw.size() == 3)
                    part.setText(r.id, raw.left(1) + QLatin1Char('.') + raw.mid(1));
                continue;
            }
            if (r.kind == Kind::Address) {
                const QString plain = plainAddress(raw);
                if (reading.outOfRange || plain.isEmpty()) {
                    bad = true;
                    if (problems)
                        *problems << QStringLiteral("%1 reported \"%2\", no address").arg(str(r.key), raw);
                } else {
                    part.setText(r.id, plain);
                }
                continue;
            }
            if (!reading.usable()) {
                bad = true;
                if (problems)
                    *problems << QStringLiteral("%1 reported \"%2\", outside %3..%4")
                                     .arg(str(r.key), raw)
                                     .arg(r.min)
                                     .arg(r.max);
                continue;
            }
            part.set(r.id, *reading.number);
        }
        if (!complete || bad)
            continue;
        for (const ValueRow &r : kValues)
            if (r.section == s) {
                e.numbers[std::size_t(r.id)] = part.numbers[std::size_t(r.id)];
                e.setText(r.id, part.text(r.id));
            }
    }
    return e;
}

WallEntry keepSections(WallEntry fresh, const WallEntry &earlier)
{
    if (fresh.mac.isEmpty())
        fresh.mac = earlier.mac;
    if (fresh.address.isEmpty())
        fresh.address = earlier.address;
    for (Section s : kRestoreOrder) {
        if (fresh.hasSection(s))
            continue;
        for (const ValueRow &r : kValues)
            if (r.section == s) {
                fresh.numbers[std::size_t(r.id)] = earlier.numbers[std::size_t(r.id)];
                fresh.setText(r.id, earlier.text(r.id));
            }
    }
    return fresh;
}

WallFile mergeWallFiles(WallFile earlier, const WallFile &fresh)
{
    if (fresh.wall)
        earlier.wall = fresh.wall;
    for (const WallEntry &e : fresh.controllers) {
        const int i = earlier.indexOfMac(e.mac);
        if (i >= 0)
            earlier.controllers[i] = keepSections(e, earlier.controllers[i]);
        else
            earlier.controllers << e;
    }
    return earlier;
}

WallFile moveEntry(WallFile file, const QString &fromMac, const QString &toMac)
{
    const int from = file.indexOfMac(fromMac);
    if (from < 0 || fromMac == toMac)
        return file;
    file.controllers[from].mac = toMac;
    for (int i = 0; i < file.controllers.size(); ++i)
        if (i != from && file.controllers[i].mac == toMac) {
            file.controllers.removeAt(i);
            break;
        }
    return file;
}

std::vector<Sequence> restoreSequences(const WallEntry &e, Section s)
{
    std::vector<Sequence> out;
    switch (s) {
    // The sections whose wire order the device fixes.
    case Section::Layout:
        // Per output, "SMNC" then "SCO", only with all three of its values.
        for (int n = 1; n <= 4; ++n) {
            const std::size_t i = std::size_t(n - 1);
            const auto columns = e.number(kLayoutColumns[i]), rows = e.number(kLayoutRows[i]),
                       position = e.number(kLayoutPositions[i]);
            if (columns && rows && position)
                out.push_back(seq::layout(*columns, *rows, n, *position));
        }
        return out;
    case Section::Bezel: {
        // The eight go out together, acknowledged, before the switch.
        std::array<int, 8> values {};
        bool eight = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto h = e.number(kBezelH[i]), v = e.number(kBezelV[i]);
            eight = eight && h && v;
            values[i] = h.value_or(0);
            values[i + 4] = v.value_or(0);
        }
        if (eight)
            out.push_back(seq::bezelSend(values));
        if (const auto on = e.number(Value::BezelSwitch))
            out.push_back(seq::set(Value::BezelSwitch, *on));
        return out;
    }
    case Section::Network:
        // Last of all, as it may move the controller away; a static address
        // only with all three of its parts.
        if (const auto mode = e.number(Value::NetMode); mode == 1) {
            const QString address = e.text(Value::NetAddress), mask = e.text(Value::NetMask),
                          gateway = e.text(Value::NetGateway);
            if (!address.isEmpty() && !mask.isEmpty() && !gateway.isEmpty())
                out.push_back(seq::networkStatic(address.toLatin1(), mask.toLatin1(), gateway.toLatin1()));
        } else if (mode) {
            out.push_back(seq::networkDhcp());
        }
        return out;
    default: break;
    }
    // Every other section: each value it holds as the pages set it, in the
    // order the controller reads them back.
    std::vector<const ValueRow *> rows;
    for (const ValueRow &r : kValues)
        if (r.section == s && r.settable() && inFile(r))
            rows.push_back(&r);
    std::stable_sort(rows.begin(), rows.end(), [](const ValueRow *a, const ValueRow *b) { return a->step < b->step; });
    for (const ValueRow *r : rows)
        if (const auto n = e.number(r->id))
            out.push_back(seq::set(r->id, *n));
    return out;
}

Plan restorePlan(const WallEntry &entry, SectionSet sections)
{
    Plan p;
    p.startProgress = 0;
    for (Section s : kRestoreOrder)
        if (sections.has(s))
            for (Sequence &q : restoreSequences(entry, s))
                p.then(std::move(q));
    // A first line that awaits an answer is its own probe (the layout, the
    // bezel values); one that awaits nothing would go out unanswered, so
    // the version is asked first.
    const bool answered = !p.empty() && !p.sequences.front().steps.empty() && p.sequences.front().steps.front().until;
    if (!answered)
        p.sequences.insert(p.sequences.begin(), seq::read(Family::System, row(Value::Firmware).step, 1));
    // And a last line that awaits nothing is confirmed by the same read.
    endConfirmed(p);
    return p;
}

int restoreProbeLines(const Plan &plan)
{
    static const QByteArray probe = seq::read(Family::System, row(Value::Firmware).step, 1).steps.front().line;
    return !plan.empty() && !plan.sequences.front().steps.empty() && plan.sequences.front().steps.front().line == probe
        ? 1
        : 0;
}

QString keyText(Value v)
{
    return str(row(v).key);
}

QString valueText(const WallEntry &e, Value v)
{
    if (isText(row(v)))
        return e.text(v);
    const auto n = e.number(v);
    return n ? QString::number(*n) : QString();
}

QList<Difference> differences(const WallEntry &entry, const ControllerModel &model, SectionSet sections)
{
    QList<Difference> out;
    for (const ValueRow &r : kValues) {
        if (!inFile(r) || r.section == Section::Layout || r.kind == Kind::Firmware || !sections.has(r.section)
            || !entry.has(r.id))
            continue;
        const Reading &reading = model.reading(r.id);
        const QString want = valueText(entry, r.id);
        QString got;
        if (reading.state != Reading::State::Read)
            got = QStringLiteral("(not read)");
        else if (r.kind == Kind::Address)
            got = plainAddress(QString::fromLatin1(reading.raw));
        else if (reading.usable())
            got = QString::number(*reading.number);
        if (got.isEmpty())
            got = QLatin1Char('"') + QString::fromLatin1(reading.raw) + QLatin1Char('"');
        if (got != want)
            out << Difference { r.id, want, got };
    }
    return out;
}

} // namespace tv
