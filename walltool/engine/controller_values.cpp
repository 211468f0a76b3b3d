#include "controller_values.h"

#include "control_protocol.h"

namespace tv {

std::string setLine(Value v, int number)
{
    const ValueRow &r = row(v);
    switch (r.setShape) {
    case SetShape::Value: return control::commandLine(r.setMnemonic, { number });
    case SetShape::OutputValue: return control::commandLine(r.setMnemonic, { r.output, number });
    case SetShape::EdgeStep: {
        const EdgeCommands &e = kEdgeCommands[(int(v) - int(Value::HStartA)) / 4];
        return number < 0 ? control::windowStepLine(e.minus, r.output, -number)
                          : control::windowStepLine(e.plus, r.output, number);
    }
    case SetShape::Text:
    case SetShape::None: break;
    }
    return {};
}

std::optional<Value> valueByKey(std::string_view key)
{
    for (const ValueRow &r : kValues)
        if (r.key == key)
            return r.id;
    return std::nullopt;
}

std::string_view sectionName(Section s)
{
    switch (s) {
    case Section::Unit: return "unit";
    case Section::Power: return "power";
    case Section::Bypass: return "bypass";
    case Section::Bezel: return "bezel";
    case Section::Windows: return "windows";
    case Section::Layout: return "layout";
    case Section::Io: return "io";
    case Section::Image: return "image";
    case Section::Network: return "network";
    }
    return {};
}

} // namespace tv
