// The names of a coded value's choices ("1080p60" for io.resolution 6), as
// TV's pages show them. One call, so that its users do not care where the
// names are kept.
#pragma once

#include <QString>

#include "controller_values.h"

namespace tv {

// The name of choice `n` of `v`; empty for a value without named choices
// or a number no choice has.
QString choiceName(Value v, int n);

} // namespace tv
