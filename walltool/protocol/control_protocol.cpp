#include "control_protocol.h"

#include <cstdio>

namespace control {

std::string commandLine(std::string_view mnemonic, const std::vector<Arg> &args)
{
    std::string line(mnemonic);
    for (const Arg &a : args) {
        line += ' ';
        line += a.text;
    }
    line += kLineEnd;
    return line;
}

std::string commandLine(std::string_view mnemonic, std::initializer_list<Arg> args)
{
    return commandLine(mnemonic, std::vector<Arg>(args));
}

std::string windowStepLine(std::string_view mnemonic, int output, int magnitude)
{
    std::string line(mnemonic);
    line += "  ";
    line += std::to_string(output);
    line += ' ';
    line += std::to_string(magnitude);
    line += kLineEnd;
    return line;
}

std::string_view unitTag(std::string_view reply, std::size_t k)
{
    if (k == 0)
        return {};
    const std::size_t start = kUnitWidth * (k - 1);
    if (reply.size() < start + 4)
        return {};
    return reply.substr(start, 4);
}

std::string_view unitValue(std::string_view reply, std::size_t k)
{
    if (k == 0)
        return {};
    const std::size_t start = kUnitWidth * (k - 1) + 4;
    if (reply.size() < start + 3)
        return {};
    return reply.substr(start, 3);
}

std::optional<int> unitNumber(std::string_view reply, std::size_t k)
{
    const std::string_view v = unitValue(reply, k);
    if (v.size() != 3)
        return std::nullopt;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::size_t replyStart(std::string_view line)
{
    auto tagChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    std::size_t run = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        run = tagChar(line[i]) ? run + 1 : 0;
        if (run == 4)
            return i - 3;
    }
    return std::string_view::npos;
}

std::string replyUnit(std::string_view tag, int value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", value < 0 ? 0 : value > 999 ? 999 : value);
    return replyUnit(tag, std::string_view(buf));
}

std::string replyUnit(std::string_view tag, std::string_view value)
{
    std::string unit(tag.substr(0, 4));
    unit.resize(4, ' ');
    std::string v(value.substr(0, 3));
    v.resize(3, ' ');
    return unit + v;
}

std::vector<std::string> ReplySplitter::feed(std::string_view bytes)
{
    std::vector<std::string> out;
    m_rest.append(bytes);
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = m_rest.find("\r\n", from);
        if (end == std::string::npos)
            break;
        out.push_back(m_rest.substr(from, end + 2 - from));
        from = end + 2;
    }
    m_rest.erase(0, from);
    return out;
}

std::string ReplySplitter::takeRest()
{
    std::string r;
    r.swap(m_rest);
    return r;
}

} // namespace control
