// Control protocol of the ZARN-07QM controllers: ASCII command lines to the
// device, replies made of 7-character units (4-letter tag, 3-character value)
// read at fixed columns. Plain C++, no Qt: shared by TV and the simulator.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace control {

inline constexpr unsigned short kPort = 23;
inline constexpr std::size_t kUnitWidth = 7;
inline constexpr const char *kLineEnd = "\r\n";

// One command argument: a decimal number or a text sent as it stands.
struct Arg {
    Arg(int v)
        : text(std::to_string(v))
    {
    }
    Arg(const char *t)
        : text(t)
    {
    }
    Arg(std::string t)
        : text(std::move(t))
    {
    }
    Arg(std::string_view t)
        : text(t)
    {
    }
    std::string text;
};

// "MNEM a b\r\n": each argument after one blank.
std::string commandLine(std::string_view mnemonic, std::initializer_list<Arg> args = {});
std::string commandLine(std::string_view mnemonic, const std::vector<Arg> &args);

// Manual-window step commands put two blanks before the output number:
// "SMCHS  2 12\r\n".
std::string windowStepLine(std::string_view mnemonic, int output, int magnitude);

// Unit k counts from 1: tag at columns 7(k-1)+1..+4, value at +5..+7.
// Both return an empty view when the reply is too short to hold them.
std::string_view unitTag(std::string_view reply, std::size_t k);
std::string_view unitValue(std::string_view reply, std::size_t k);

inline bool hasTag(std::string_view reply, std::size_t k, std::string_view tag)
{
    return tag.size() == 4 && unitTag(reply, k) == tag;
}

// Decimal parse of unit k's value; leading zeros are allowed, anything
// that is not three digits gives nullopt.
std::optional<int> unitNumber(std::string_view reply, std::size_t k);

// Where a reply begins in a line: the first place that holds four tag
// characters (A-Z, 0-9). Text before it (a greeting such as "login: ") is no
// part of the reply. npos when the line holds no tag at all.
std::size_t replyStart(std::string_view line);

// "k" units of tag + zero-padded three-digit value, as a device sends them.
std::string replyUnit(std::string_view tag, int value);
std::string replyUnit(std::string_view tag, std::string_view value);

// Cuts a device's byte stream at CR LF so replies that arrive together are
// handed on one by one and a reply split over two arrivals is joined. Each
// reply keeps its CR LF. Text without CR LF waits until takeRest().
class ReplySplitter {
public:
    std::vector<std::string> feed(std::string_view bytes);
    bool hasRest() const { return !m_rest.empty(); }
    std::size_t restSize() const { return m_rest.size(); }
    std::string_view rest() const { return m_rest; }
    std::string takeRest();
    void clear() { m_rest.clear(); }

private:
    std::string m_rest;
};

} // namespace control
