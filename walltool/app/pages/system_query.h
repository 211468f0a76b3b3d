// The system query and the parts of it that the wall pages re-read on their
// own (bypass after a preset or a reset, the bezel switch after a send).
// One table: the system parser accepts each reply at its step whichever of
// these ran.
#pragma once

#include "read_table.h"

namespace tv {

inline constexpr ReadRow kSystemQueryRows[] = {
    { "RPOW", "POWE", 1, 1 },
    { "RMDN", "MODN", 1, 2 },
    { "RBY", "BYPA", 1, 3 },
    { "RBEZ", "BEZE", 1, 4 },
    { "RVER", "VERS", 1, 5 },
};

inline constexpr ReadTable kSystemQuery { Family::System, kSystemQueryRows };
inline constexpr ReadTable kBypassRead { Family::System, std::span(kSystemQueryRows).subspan(2, 1) };
inline constexpr ReadTable kBezelSwitchRead { Family::System, std::span(kSystemQueryRows).subspan(3, 1) };
inline constexpr ReadTable kBypassBezelRead { Family::System, std::span(kSystemQueryRows).subspan(2, 2) };

} // namespace tv
