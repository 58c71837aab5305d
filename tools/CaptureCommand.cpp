// `quorvia capture`.
#include "tools/CaptureCommand.h"

#include "capture/VbiServer.h"
#include "tools/ConsoleLoop.h"
#include "tools/Options.h"
#include "tools/Terminal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <system_error>

namespace quorvia {

namespace {

constexpr std::string_view kUsage =
    "usage: quorvia capture [--driver PATH] [--odd MASK] [--even MASK] [--seconds S | --packets N] [-o FILE]\n"
    "\n"
    "Captures Teletext packets and writes each delivered packet, in order, to a T42 file\n"
    "(42-byte packets back to back).\n"
    "\n"
    "  --driver PATH  capture driver; the default C:\\WINDOWS\\SYSTEM\\LUMARVEX.386 is the\n"
    "                 built-in emulated card, any other file is replayed as T42\n"
    "  --odd MASK     odd-field lines, bit n selects line 6+n (default 0x1FFFF)\n"
    "  --even MASK    even-field lines, bit n selects line 318+n (default 0x3FFFF)\n"
    "  --seconds S    stop after S seconds (fractions allowed)\n"
    "  --packets N    stop after exactly N packets\n"
    "  -o FILE        output file, '-' for standard output (the default; never a terminal)\n"
    "\n"
    "MASK is decimal or 0x hexadecimal. Without --seconds or --packets the capture runs until\n"
    "Ctrl-C; every packet delivered until then is kept.\n";

struct Options {
    bool help = false;
    std::string driver = vbi::kDefaultDriverPath;
    std::int32_t odd = vbi::kDefaultOddMask;
    std::int32_t even = vbi::kDefaultEvenMask;
    std::optional<std::chrono::steady_clock::duration> seconds;
    std::optional<std::uint64_t> packets;
    std::string output = "-";
};

// Fills `options` from `args`; on failure returns what was wrong.
std::optional<std::string> Parse(const std::vector<std::string> &args, Options &options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        static constexpr std::array<std::string_view, 7> kTakesValue = {"--driver", "--odd",    "--even", "--seconds",
                                                                       "--packets", "--output", "-o"};
        if (std::find(kTakesValue.begin(), kTakesValue.end(), name) == kTakesValue.end())
            return name.starts_with("-") ? "unknown option '" + name + "'" : "unexpected argument '" + name + "'";
        if (!value) {
            if (i + 1 == args.size())
                return "option " + name + " needs a value";
            value = args[++i];
        }
        if (name == "--driver") {
            if (value->empty())
                return std::string("--driver needs a path");
            options.driver = *value;
        } else if (name == "--odd" || name == "--even") {
            const auto mask = ParseMask(*value);
            if (!mask)
                return "bad " + name + " mask '" + *value + "': expected decimal or 0x hex, 32 bits";
            (name == "--odd" ? options.odd : options.even) = *mask;
        } else if (name == "--seconds") {
            options.seconds = ParseSeconds(*value);
            if (!options.seconds)
                return "bad --seconds '" + *value + "': expected a positive number of seconds";
        } else if (name == "--packets") {
            std::uint64_t count = 0;
            if (!ParseWhole(std::string_view(*value), 10, count) || count == 0)
                return "bad --packets '" + *value + "': expected a positive whole number";
            options.packets = count;
        } else {
            if (value->empty())
                return name + " needs a file name";
            options.output = *value;
        }
    }
    if (options.seconds && options.packets)
        return std::string("--seconds and --packets exclude each other");
    return std::nullopt;
}

std::string SystemReason(int error)
{
    return error != 0 ? std::generic_category().message(error) : std::string("write failed");
}

} // namespace

int RunCapture(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    Options options;
    if (const auto problem = Parse(args, options)) {
        err << "capture: " << *problem << "\n" << kUsage;
        return 2;
    }
    if (options.help) {
        out << kUsage;
        return 0;
    }

    std::ofstream file;
    std::ostream *sink = &out;
    std::string sink_name = "standard output";
    if (options.output == "-") {
        if (IsTerminal(out)) {
            err << "capture: refusing to write binary packets to a terminal; use -o FILE or a pipe\n";
            return 2;
        }
    } else {
        errno = 0;
        file.open(options.output, std::ios::binary | std::ios::trunc);
        if (!file) {
            err << "capture: cannot create '" << options.output << "': " << SystemReason(errno) << "\n";
            return 2;
        }
        sink = &file;
        sink_name = "'" + options.output + "'";
    }

    // Before the server: its reader thread must inherit the blocked signals.
    ConsoleLoop loop;
    TVbiServer server(nullptr);
    server.SetVXDName(options.driver);
    server.SetOddVBIMask(options.odd);
    server.SetEvenVBIMask(options.even);

    const bool progress = IsTerminal(err);
    std::uint64_t packets = 0, batches = 0;
    std::size_t left_in_batch = 0;
    int write_error = -1; // errno of the first failed write; -1 while all is well
    auto last_progress = std::chrono::steady_clock::time_point();
    auto flush = [&] {
        errno = 0;
        sink->flush();
        if (!*sink && write_error < 0)
            write_error = errno;
    };
    auto full = [&] { return options.packets && packets >= *options.packets; };

    server.OnAllData = [&](TObject *, std::string batch) {
        ++batches;
        left_in_batch = std::min<std::size_t>(static_cast<unsigned char>(batch[vbi::kBatchCountOffset]),
                                              vbi::kBatchSlots);
    };
    server.OnPacketAvailable = [&](TObject *, std::string packet) {
        if (full() || write_error >= 0)
            return;
        errno = 0;
        sink->write(packet.data(), static_cast<std::streamsize>(packet.size()));
        if (!*sink) {
            write_error = errno;
            return;
        }
        ++packets;
        if (left_in_batch == 0 || --left_in_batch > 0)
            return;
        // Flushed batch by batch, so what is on disk is whole at any moment.
        flush();
        if (progress && std::chrono::steady_clock::now() - last_progress > std::chrono::milliseconds(200)) {
            last_progress = std::chrono::steady_clock::now();
            err << "\rcaptured " << packets << " packets in " << batches << " batches" << std::flush;
        }
    };

    server.SetActive(true);
    if (!server.Active()) {
        err << "capture: " << server.LastError() << "\n";
        return 2;
    }
    loop.Run([&] { return full() || write_error >= 0; }, options.seconds);
    server.SetActive(false);
    flush();
    if (file.is_open() && write_error < 0) {
        errno = 0;
        file.close();
        if (file.fail())
            write_error = errno;
    }
    if (progress)
        err << "\rcaptured " << packets << " packets in " << batches << " batches\n";
    if (write_error >= 0) {
        err << "capture: cannot write to " << sink_name << ": " << SystemReason(write_error) << "\n";
        return 1;
    }
    return 0;
}

} // namespace quorvia
