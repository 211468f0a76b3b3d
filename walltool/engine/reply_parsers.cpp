#include "reply_parsers.h"

#include "control_protocol.h"
#include "sequences.h"

namespace tv {

namespace {

QByteArray bytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Unit k's value, when the reply holds all of it.
bool hasValue(std::string_view reply, std::size_t k)
{
    return control::unitValue(reply, k).size() == 3;
}

void storeNumber(const ValueRow &r, std::string_view reply, ControllerModel &model)
{
    const std::string_view raw = control::unitValue(reply, r.unit);
    std::optional<int> n;
    switch (r.kind) {
    case Kind::OnUnlessZero: n = raw != "000" ? 1 : 0; break;
    case Kind::OnIfOne: n = raw == "001" ? 1 : 0; break;
    case Kind::Number:
    case Kind::Firmware: n = control::unitNumber(reply, r.unit); break;
    case Kind::Edge:
    case Kind::Address: break;
    }
    model.setRead(r.id, bytes(raw), n);
}

// Tag in unit 1, marker and magnitude in unit 2. A magnitude that is no
// number is kept raw and flagged, and the read goes on.
bool storeEdge(const ValueRow &r, std::string_view reply, ControllerModel &model)
{
    if (!hasValue(reply, 2))
        return false; // cut short of its magnitude: no answer
    const EdgeCommands &e = kEdgeCommands[(int(r.id) - int(Value::HStartA)) / 4];
    const bool plus = control::unitTag(reply, 2) == e.marker;
    const std::string_view raw = control::unitValue(reply, 2);
    const auto m = control::unitNumber(reply, 2);
    QByteArray text = (plus ? "+" : "-") + bytes(raw);
    model.setRead(r.id, text, m ? std::optional<int>(plus ? *m : -*m) : std::nullopt);
    return true;
}

// "IP00": address, mask and gateway in twelve units, four octets each,
// texts as the device sends them ("192.168.001.010").
void storeAddresses(std::string_view reply, ControllerModel &model)
{
    const bool complete = hasValue(reply, 12);
    for (const ValueRow &r : kValues) {
        if (r.kind != Kind::Address)
            continue;
        QByteArray text;
        for (std::size_t k = r.unit; k < std::size_t(r.unit) + 4; ++k) {
            if (k > r.unit)
                text += '.';
            text += bytes(control::unitValue(reply, k));
        }
        model.setReadText(r.id, complete ? text : QByteArray(), complete);
    }
}

bool parseRead(Family family, std::string_view reply, quint8 &step, ControllerModel &model)
{
    for (const ValueRow &r : kValues) {
        if (r.family != family || !r.readable() || r.step != step)
            continue;
        if (r.kind == Kind::Address) {
            if (!control::hasTag(reply, 1, r.tag) || !hasValue(reply, 1))
                return false;
            storeAddresses(reply, model);
        } else if (r.kind == Kind::Edge) {
            if (!control::hasTag(reply, r.unit, r.tag) || !storeEdge(r, reply, model))
                return false;
        } else {
            if (!control::hasTag(reply, r.unit, r.tag) || !hasValue(reply, r.unit))
                return false;
            storeNumber(r, reply, model);
        }
        ++step;
        return true;
    }
    return false;
}

bool parseAck(Family family, std::string_view reply, quint8 &step)
{
    for (const AckRow &a : kAcks) {
        if (a.family != family || a.step != step || !control::hasTag(reply, 1, a.ack))
            continue;
        if (a.valueMin >= 0) {
            const auto v = control::unitNumber(reply, 1);
            if (!v || *v < a.valueMin || *v > a.valueMax)
                continue;
        }
        ++step;
        return true;
    }
    return false;
}

} // namespace

bool parseReply(Family family, std::string_view reply, StepBytes &steps, ControllerModel &model)
{
    quint8 &step = steps.of(family);
    if (step == 0)
        return false;
    return isReadFamily(family) ? parseRead(family, reply, step, model) : parseAck(family, reply, step);
}

} // namespace tv
