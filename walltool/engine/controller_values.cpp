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

std::string setLine(Value v, std::string_view typed)
{
    const ValueRow &r = row(v);
    const control::Arg text(typed);
    switch (r.setShape) {
    case SetShape::Value: return control::commandLine(r.setMnemonic, { text });
    case SetShape::OutputValue: return control::commandLine(r.setMnemonic, { r.output, text });
    case SetShape::EdgeStep:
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

std::string_view choiceName(Value v, int number)
{
    const std::span<const Choice> choices = row(v).choices;
    return number >= 0 && std::size_t(number) < choices.size() ? choices[std::size_t(number)].name : std::string_view();
}

std::optional<QSize> resolutionPixels(int resolution)
{
    const std::span<const Choice> choices = row(Value::Resolution).choices;
    if (resolution < 0 || std::size_t(resolution) >= choices.size())
        return std::nullopt;
    const Choice &c = choices[std::size_t(resolution)];
    if (c.width <= 0 || c.height <= 0)
        return std::nullopt;
    return QSize(c.width, c.height);
}

} // namespace tv
