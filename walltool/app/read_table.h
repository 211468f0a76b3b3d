// A read sequence as data: one row per command, with the tag its reply
// carries, the unit that tag stands in and the step at which it counts. The
// same table drives the sender (Exchange::run) and the family's parser.
#pragma once

#include <QtGlobal>

#include <span>
#include <string_view>

#include "control_protocol.h"
#include "reply_families.h"

namespace tv {

struct ReadRow {
    std::string_view command; // the line without CR LF
    std::string_view tag;
    int unit; // 1-based unit that holds the tag and its value
    quint8 step; // accepted while the family's step byte holds this
    int units = 0; // units the whole reply holds, where more than `unit`

    // How long the answer is: framing waits for no less.
    constexpr std::size_t replyBytes() const { return control::kUnitWidth * std::size_t(units > unit ? units : unit); }
};

class ReadTable {
public:
    constexpr ReadTable(Family family, std::span<const ReadRow> rows)
        : m_family(family)
        , m_rows(rows)
    {
    }

    Family family() const { return m_family; }
    std::span<const ReadRow> rows() const { return m_rows; }

    // The row this reply answers at `step`, or null. A unit cut short is no
    // answer.
    const ReadRow *match(std::string_view reply, quint8 step) const
    {
        for (const ReadRow &r : m_rows) {
            if (r.step != step)
                continue;
            if (control::hasTag(reply, std::size_t(r.unit), r.tag)
                && control::unitValue(reply, std::size_t(r.unit)).size() == 3)
                return &r;
        }
        return nullptr;
    }

    // Where the row stands in the table (for a parser's switch).
    int indexOf(const ReadRow *row) const { return row ? int(row - m_rows.data()) : -1; }

private:
    Family m_family;
    std::span<const ReadRow> m_rows;
};

} // namespace tv
