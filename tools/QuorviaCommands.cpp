// Subcommand dispatch of the `quorvia` tool.
#include "tools/QuorviaCommands.h"

#include "tools/CaptureCommand.h"
#include "tools/DecodeCommand.h"

#include <array>
#include <string_view>

namespace quorvia {

namespace {

struct Entry {
    std::string_view name;
    Subcommand run;
    std::string_view summary;
};

constexpr std::array<Entry, 2> kSubcommands = {{
    {"capture", &RunCapture, "record Teletext packets from a capture driver to a T42 file"},
    {"decode", &RunDecode, "decode Teletext pages from a T42 file or a live capture"},
}};

void Usage(std::ostream &stream)
{
    stream << "usage: quorvia <command> [options]\n\ncommands:\n";
    for (const Entry &entry : kSubcommands)
        stream << "  " << entry.name << std::string(10 - entry.name.size(), ' ') << entry.summary << "\n";
    stream << "\n'quorvia <command> --help' describes a command's options.\n";
}

} // namespace

int RunQuorvia(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.empty()) {
        Usage(err);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        Usage(out);
        return 0;
    }
    for (const Entry &entry : kSubcommands)
        if (args[0] == entry.name)
            return entry.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    err << "quorvia: unknown command '" << args[0] << "'\n";
    Usage(err);
    return 2;
}

} // namespace quorvia
