// Texts ZARN builds for itself: window caption, message title and the
// period rule of its messages.
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "visible_text.h"

namespace zarn {

struct FileVersion {
    int major = 0, minor = 0, release = 0, build = 0;
};

// The version built into this program, if the build gave it one.
std::optional<FileVersion> programVersion();
// "1.1000" for 1.10.0.0: a point after the major number only. Empty without a version.
QString versionText(const std::optional<FileVersion> &version);
// "ZARN V" + versionText.
QString mainCaption(const std::optional<FileVersion> &version);
// Program file name without folder and extension, letters after the first in lower case.
QString applicationTitle(const QString &programFile);
// Network text for one line of the window, shared with the wall tool.
using tessellan::visibleText;
// Appends "." unless the text ends in a character that sorts at or before ".".
QString withPeriod(const QString &text);

} // namespace zarn
