// One function per subcommand, each in its own file here, giving its
// declaration for the registry.
#pragma once

namespace cli {

struct Command;

const Command &searchCommand();
const Command &showCommand();
const Command &backupCommand();
const Command &restoreCommand();
const Command &diffCommand();
const Command &statusCommand();
const Command &identifyCommand();

} // namespace cli
