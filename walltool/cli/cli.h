// tessellan: the wall tool's command line on the engine. Subcommands search,
// show, backup, restore and diff (one file each in commands/, listed in the
// registry); results on stdout, progress and errors on stderr; exit status
// 0 done, 1 some controllers failed (diff: differences), 2 trouble before
// anything was sent.
#pragma once

#include <QStringList>

namespace cli {

enum Exit { Done = 0, Failed = 1, Trouble = 2 };

class Context;

// Starts one command line (arguments[0] is the program) on the running
// event loop; it ends with context.finish(exit status). SIGINT and SIGTERM
// end it with 130 and 143, sending no new command.
void start(Context &context, const QStringList &arguments);

} // namespace cli
