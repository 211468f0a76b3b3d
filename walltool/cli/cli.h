// tessellan: the wall tool's command line on the engine. Subcommands search,
// show, backup, restore and diff; results on stdout, progress and errors on
// stderr; exit status 0 done, 1 some controllers failed (diff: differences),
// 2 trouble before anything was sent.
#pragma once

#include <QStringList>

namespace cli {

enum Exit { Done = 0, Failed = 1, Trouble = 2 };

// Runs one command line (arguments[0] is the program) to its end on the
// running application's event loop and returns the exit status. SIGINT and
// SIGTERM end it with 130 and 143, sending no new command.
int run(const QStringList &arguments);

} // namespace cli
