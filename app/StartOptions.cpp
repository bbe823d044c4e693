/*
 * Reads the options that end the program before any window opens, and builds the --help text from
 * the kOptions table. parseStartOptions only picks out help and version; every other argument is
 * skipped so that later parsing and Qt can read it.
 */
#include "app/StartOptions.h"
#include <cstring>
#include <algorithm>

namespace qb {

namespace {

struct Option {
    const char* names;    // as --help shows them
    // Empty means the option takes no value; helpText then adds nothing after the names.
    const char* argument; // the value it takes, or empty
    const char* summary;
};

// Every option quillbrook takes, in the order --help lists them.
const Option kOptions[] = {
    {"--prefix", "DIR", "work on the Wine prefix DIR"},
    {"--choose-prefix", "", "ask again which of the prefixes found to use"},
    {"--list-prefixes", "", "print the prefixes found, their identities and code pages"},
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
        // The first of --help, -h or --version wins, since returning ignores any later one:
        // "--version -h" prints the version.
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
        "The prefix is the one named by --prefix, QUILLBROOK_PREFIX or WINEPREFIX, else\n"
        "~/.wine, else one that a Wine manager keeps with Outlook Express in it, else\n"
        "Quillbrook's own, ~/.local/share/quillbrook/prefix.\n"
        "\n"
        "Options:\n";
    for (const Option& o : kOptions) {
        std::string left = std::string("  ") + o.names + (*o.argument ? std::string(" ") + o.argument : "");
        // Pads the name column to 26 characters so the summaries line up: "  --prefix DIR" (14)
        // grows to 26, and a column of 25 or more keeps two spaces after it.
        left.resize(std::max<size_t>(left.size() + 2, 26), ' ');
        text += left + o.summary + "\n";
    }
    text += "\nSee quillbrook(1) for more.\n";
    return text;
}

} // namespace qb
