#pragma once
// quillbrook's options, read before any window can open. Options Qt knows
// (-platform, -style, -display ...) are left to Qt.
#include <string>

namespace qb {

struct StartOptions {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    std::string error; // for Fail: what was wrong, for standard error
};

StartOptions parseStartOptions(int argc, char** argv);

// What --help prints: the usage line and every option in kOptions, one a line.
std::string helpText();

} // namespace qb
