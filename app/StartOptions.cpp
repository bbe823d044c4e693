#include "app/StartOptions.h"
#include <cstring>
#include <algorithm>

namespace qb {

namespace {

struct Option {
    const char* names;    // as --help shows them
    const char* argument; // the value it takes, or empty
    const char* summary;
};

// Every option quillbrook takes, in the order --help lists them.
const Option kOptions[] = {
    {"-h, --help", "", "show this help and exit"},
    {"--version", "", "show the version and exit"},
};

bool is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

} // namespace

StartOptions parseStartOptions(int argc, char** argv)
{
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (is(arg, "--help") || is(arg, "-h"))
            options.action = StartOptions::Action::Help;
        else if (is(arg, "--version"))
            options.action = StartOptions::Action::Version;
        else
            continue;
        return options;
    }
    return options;
}

std::string helpText()
{
    std::string text =
        "usage: quillbrook [OPTION]...\n"
        "Shows the HTML stationery of a folder as live thumbnails; a click makes one the\n"
        "stationery of the current Outlook Express identity in the Wine prefix.\n"
        "\n"
        "The prefix is named by QUILLBROOK_PREFIX; without it Quillbrook uses its own,\n"
        "~/.local/share/quillbrook/prefix.\n"
        "\n"
        "Options:\n";
    for (const Option& o : kOptions) {
        std::string left = std::string("  ") + o.names + (*o.argument ? std::string(" ") + o.argument : "");
        left.resize(std::max<size_t>(left.size() + 2, 24), ' ');
        text += left + o.summary + "\n";
    }
    text += "\nSee quillbrook(1) for more.\n";
    return text;
}

} // namespace qb
