// Network text shown on one line, by every program.
#pragma once

#include <QString>

#include <string>

namespace tessellan {

// Network text (single-byte) for one line of a window or a terminal:
// control characters become visible symbols (CR LF as ␍␊), so a device
// text never breaks its row or hides part of itself.
QString visibleText(const std::string &text);

} // namespace tessellan
