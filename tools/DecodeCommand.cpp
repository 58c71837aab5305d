// `quorvia decode`: decodes Teletext packets from a T42 file or a live capture.
#include "tools/DecodeCommand.h"

#include "capture/VbiServer.h"
#include "driver/StandardDrivers.h"
#include "teletext/Teletext.h"
#include "tools/ConsoleLoop.h"
#include "tools/Options.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace quorvia {

namespace {

constexpr std::size_t kPacket = 42;
// Whole packets per read: 129 KB, few enough calls, and small enough that the bytes the
// kernel just copied are still in the second-level cache when the decoder reads them.
constexpr std::size_t kReadPackets = 3072;
constexpr std::size_t kFlushAt = 1 << 16;

constexpr const char *kUsage =
    "usage: quorvia decode [--json | --summary] [--page PPP] [--color-codes] [--error-char N]\n"
    "                      [--custom-decode] [FILE | - | --driver PATH [--seconds S]]\n"
    "\n"
    "Decodes Teletext packets (a T42 stream: 42-byte packets back to back) from FILE, from\n"
    "standard input when FILE is - or absent, or live from the capture driver at PATH for S\n"
    "seconds or until Ctrl-C.\n"
    "\n"
    "  (default)        each reported page: its number, its subpage in hexadecimal and its 25\n"
    "                   rows; control bytes show as spaces, bytes above 0x7F as Latin-1\n"
    "  --json           one JSON object per line for every event, in the order fired:\n"
    "                   page, header, error, custom; byte strings carry byte b as U+00bb\n"
    "  --summary        only one line at the end: packets=... pages=... headers=... errors=...\n"
    "                   custom=...\n"
    "  --page PPP       only page PPP (three hex digits, 100 to 8FF; 8xx may be written 0xx)\n"
    "                   is shown and counted; other events are unaffected\n"
    "  --color-codes    keep control bytes in the page text\n"
    "  --error-char N   the byte (0 to 255) stored for a character with a parity error; 95\n"
    "  --custom-decode  report packets of rows 26 to 31 (custom events)\n"
    "  --seconds S      with --driver: stop after S seconds\n"
    "\n"
    "A page is reported when a later header of its magazine names another page, so the pages\n"
    "still in assembly when the input ends are not reported.\n"
    "Exit status: 0 done; 1 the input ended inside a packet (the bytes left over are named);\n"
    "2 bad options, input that cannot be opened or read, or output that cannot be written.\n";

enum class Mode { Pages, Json, Summary };

struct Options {
    Mode mode = Mode::Pages;
    std::optional<std::int32_t> page;
    bool colorCodes = false;
    int errorChar = '_';
    bool customDecode = false;
    std::string file = "-";
    std::optional<std::string> driver;
    std::optional<std::chrono::steady_clock::duration> seconds;
    bool help = false;
};

// Returns the options, or an error text naming the word that is wrong.
std::optional<Options> Parse(const std::vector<std::string> &args, std::string &error)
{
    Options o;
    bool haveFile = false;
    bool haveMode = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const auto value = [&](const char *what) -> const std::string * {
            if (i + 1 >= args.size()) {
                error = a + " needs " + what;
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--json" || a == "--summary") {
            if (haveMode) {
                error = "--json and --summary exclude each other";
                return std::nullopt;
            }
            haveMode = true;
            o.mode = a == "--json" ? Mode::Json : Mode::Summary;
        } else if (a == "--page") {
            const std::string *v = value("a page number");
            int page = 0;
            if (v == nullptr)
                return std::nullopt;
            if (v->size() != 3 || !ParseWhole(*v, 16, page) || page < 0 || page > 0x8FF) {
                error = "bad page number '" + *v + "' (three hex digits, 100 to 8FF)";
                return std::nullopt;
            }
            o.page = page >= 0x800 ? page - 0x800 : page; // magazine 8 is 0
        } else if (a == "--color-codes") {
            o.colorCodes = true;
        } else if (a == "--custom-decode") {
            o.customDecode = true;
        } else if (a == "--error-char") {
            const std::string *v = value("a byte value");
            if (v == nullptr)
                return std::nullopt;
            if (!ParseWhole(*v, 10, o.errorChar) || o.errorChar < 0 || o.errorChar > 255) {
                error = "bad --error-char '" + *v + "' (0 to 255)";
                return std::nullopt;
            }
        } else if (a == "--driver") {
            const std::string *v = value("a driver path");
            if (v == nullptr)
                return std::nullopt;
            o.driver = *v;
        } else if (a == "--seconds") {
            const std::string *v = value("a number of seconds");
            if (v == nullptr)
                return std::nullopt;
            o.seconds = ParseSeconds(*v);
            if (!o.seconds) {
                error = "bad --seconds '" + *v + "' (a number above 0)";
                return std::nullopt;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        } else {
            if (haveFile) {
                error = "more than one input: '" + o.file + "' and '" + a + "'";
                return std::nullopt;
            }
            haveFile = true;
            o.file = a;
        }
    }
    if (o.driver && haveFile) {
        error = "give either FILE or --driver, not both";
        return std::nullopt;
    }
    if (o.seconds && !o.driver) {
        error = "--seconds needs --driver";
        return std::nullopt;
    }
    return o;
}

void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows code page 1254 (Turkish), the encoding of the decoder's messages.
char32_t FromCp1254(unsigned char b)
{
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0xFFFD, 0x0178};
    switch (b) {
    case 0xD0: return 0x011E; // G breve
    case 0xDD: return 0x0130; // I with dot
    case 0xDE: return 0x015E; // S cedilla
    case 0xF0: return 0x011F;
    case 0xFD: return 0x0131; // dotless i
    case 0xFE: return 0x015F;
    default: break;
    }
    if (b >= 0x80 && b < 0xA0)
        return kHigh[b - 0x80];
    return b;
}

// A JSON string; `decode` maps each input byte to a code point.
template <typename Decode>
void AppendJsonString(std::string &out, std::string_view bytes, Decode decode)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char byte : bytes) {
        const char32_t c = decode(static_cast<unsigned char>(byte));
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            AppendUtf8(out, c);
        }
    }
    out += '"';
}

// Byte b as U+00bb: a reader gets the bytes back by encoding the string as Latin-1.
void AppendJsonBytes(std::string &out, std::string_view bytes)
{
    AppendJsonString(out, bytes, [](unsigned char b) { return char32_t{b}; });
}

void AppendHex(std::string &out, std::uint32_t value, int digits)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int d = digits - 1; d >= 0; --d)
        out += kHex[(value >> (4 * d)) & 0xF];
}

const char *JsonBool(bool value) { return value ? "true" : "false"; }

// Turns the decoder's events into output text, buffered; flushes in large writes.
class EventWriter {
public:
    // `live`: write every event at once, for someone watching a capture.
    EventWriter(const Options &options, std::ostream &out, bool live)
        : options_(options), out_(out), flushAt_(live ? 1 : kFlushAt)
    {
        buffer_.reserve(2 * kFlushAt);
    }
    ~EventWriter() { Flush(); }

    void Attach(TTeletext &decoder)
    {
        decoder.OnPageAvailable = [this](TObject *, std::int32_t number, std::int32_t subpage, const TStrings &lines) {
            Page(number, subpage, lines);
        };
        if (options_.mode == Mode::Pages)
            return;
        decoder.OnPageHeader = [this](TObject *, std::string packet, bool erase, bool news, bool subtitle,
                                      bool suppress, bool update, bool sequence, bool inhibit, bool serial) {
            ++headers_;
            if (options_.mode != Mode::Json)
                return;
            buffer_ += R"({"event":"header","packet":)";
            AppendJsonBytes(buffer_, packet);
            const std::pair<const char *, bool> flags[] = {
                {"erase", erase},   {"news", news},         {"subtitle", subtitle},     {"suppressHeader", suppress},
                {"update", update}, {"intSequence", sequence}, {"inhDisplay", inhibit}, {"magSerial", serial}};
            for (const auto &[name, set] : flags) {
                buffer_ += ",\"";
                buffer_ += name;
                buffer_ += "\":";
                buffer_ += JsonBool(set);
            }
            buffer_ += "}\n";
            MaybeFlush();
        };
        decoder.OnError = [this](TObject *, std::string message) {
            ++errors_;
            if (options_.mode != Mode::Json)
                return;
            buffer_ += R"({"event":"error","message":)";
            AppendJsonString(buffer_, message, FromCp1254);
            buffer_ += "}\n";
            MaybeFlush();
        };
        decoder.OnCustomDecode = [this](TObject *, std::int32_t magazine, std::int32_t row, std::string packet) {
            ++custom_;
            if (options_.mode != Mode::Json)
                return;
            buffer_ += R"({"event":"custom","magazine":)";
            buffer_ += std::to_string(magazine);
            buffer_ += R"(,"row":)";
            buffer_ += std::to_string(row);
            buffer_ += R"(,"packet":)";
            AppendJsonBytes(buffer_, packet);
            buffer_ += "}\n";
            MaybeFlush();
        };
    }

    void Summary(std::uint64_t packets)
    {
        buffer_ += "packets=" + std::to_string(packets) + " pages=" + std::to_string(pages_) +
                   " headers=" + std::to_string(headers_) + " errors=" + std::to_string(errors_) +
                   " custom=" + std::to_string(custom_) + "\n";
    }

    // True once writing failed (a closed pipe, a full disk): decoding on would be wasted.
    bool Failed() const { return out_.fail(); }

    void Flush()
    {
        if (!buffer_.empty())
            out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
        out_.flush();
    }

private:
    void Page(std::int32_t number, std::int32_t subpage, const TStrings &lines)
    {
        if (options_.page && *options_.page != number)
            return;
        ++pages_;
        if (options_.mode == Mode::Summary)
            return;
        if (options_.mode == Mode::Json) {
            buffer_ += R"({"event":"page","page":")";
            AppendHex(buffer_, static_cast<std::uint32_t>(number), 3);
            buffer_ += R"(","subpage":)";
            buffer_ += std::to_string(subpage);
            buffer_ += R"(,"rows":[)";
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i != 0)
                    buffer_ += ',';
                AppendJsonBytes(buffer_, lines[i]);
            }
            buffer_ += "]}\n";
        } else {
            buffer_ += "Page ";
            AppendHex(buffer_, static_cast<std::uint32_t>(number), 3);
            buffer_ += " subpage ";
            AppendHex(buffer_, static_cast<std::uint32_t>(subpage), 4);
            buffer_ += '\n';
            for (const std::string &line : lines) {
                for (const char byte : line) {
                    const auto b = static_cast<unsigned char>(byte);
                    AppendUtf8(buffer_, b < 0x20 || b == 0x7F ? U' ' : char32_t{b});
                }
                buffer_ += '\n';
            }
            buffer_ += '\n';
        }
        MaybeFlush();
    }

    void MaybeFlush()
    {
        if (buffer_.size() >= flushAt_)
            Flush();
    }

    const Options &options_;
    std::ostream &out_;
    const std::size_t flushAt_;
    std::string buffer_;
    std::uint64_t pages_ = 0, headers_ = 0, errors_ = 0, custom_ = 0;
};

void Configure(TTeletext &decoder, const Options &options)
{
    decoder.SetColorCodes(options.colorCodes);
    decoder.SetErrorChar(static_cast<char>(options.errorChar));
    decoder.SetCustomDecode(options.customDecode);
}

// Owns a file descriptor; standard input is borrowed, not closed.
class Input {
public:
    explicit Input(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~Input()
    {
        if (owned_)
            ::close(fd_);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    bool owned_;
};

// The exit status once all whole packets are out: 1 when bytes of a packet were left over.
int Finish(const std::string &name, std::size_t held, std::ostream &err)
{
    if (held == 0)
        return 0;
    err << "decode: " << name << " ends with " << held << " byte" << (held == 1 ? "" : "s")
        << " of an incomplete packet, left undecoded\n";
    return 1;
}

int OutputFailed(std::ostream &err)
{
    err << "decode: cannot write the output: " << std::strerror(errno) << "\n";
    return 2;
}

int DecodeStream(const Options &options, std::ostream &out, std::ostream &err)
{
    const bool standardInput = options.file == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err << "decode: cannot open '" << options.file << "': " << std::strerror(errno) << "\n";
        return 2;
    }
    Input input(fd, !standardInput);
    const std::string name = standardInput ? "standard input" : "'" + options.file + "'";
#ifdef POSIX_FADV_SEQUENTIAL
    if (!standardInput)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    EventWriter writer(options, out, false);
    TTeletext decoder(nullptr);
    Configure(decoder, options);
    writer.Attach(decoder);

    std::uint64_t packets = 0;
    std::size_t held = 0; // bytes at the end that do not make a whole packet
    const auto decodeWhole = [&](const char *bytes, std::size_t size) {
        const std::size_t whole = size - decoder.DecodeStream(std::string_view(bytes, size));
        packets += whole / kPacket;
        return whole;
    };

    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadPackets * kPacket);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get() + held, kReadPackets * kPacket - held);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            writer.Flush();
            err << "decode: cannot read " << name << ": " << std::strerror(errno) << "\n";
            return 2;
        }
        if (got == 0)
            break;
        const std::size_t have = held + static_cast<std::size_t>(got);
        const std::size_t whole = decodeWhole(buffer.get(), have);
        held = have - whole;
        std::memmove(buffer.get(), buffer.get() + whole, held);
        if (writer.Failed())
            return OutputFailed(err);
    }
    if (options.mode == Mode::Summary)
        writer.Summary(packets);
    writer.Flush();
    if (writer.Failed())
        return OutputFailed(err);
    return Finish(name, held, err);
}

int DecodeLive(const Options &options, std::ostream &out, std::ostream &err)
{
    // Before any thread starts, so Ctrl-C ends the capture cleanly.
    ConsoleLoop loop;
    const auto drivers = RegisterStandardDrivers();

    EventWriter writer(options, out, true); // outlives the decoder that calls it
    TVbiServer server(nullptr);
    server.SetVXDName(*options.driver);
    TTeletext decoder(nullptr);
    Configure(decoder, options);
    writer.Attach(decoder);
    decoder.SetVbiServer(&server);
    decoder.SetActive(true);
    if (!server.Active()) {
        err << "decode: cannot start capture on '" << *options.driver << "': " << server.LastError() << "\n";
        return 2;
    }
    // Count what arrives, then hand it to the decoder as its own handler would.
    std::uint64_t packets = 0;
    server.OnPacketAvailable = [&](TObject *sender, std::string packet) {
        ++packets;
        decoder.PacketAvailable(sender, std::move(packet));
    };

    loop.Run([&] { return writer.Failed(); }, options.seconds);

    decoder.SetActive(false);
    if (options.mode == Mode::Summary)
        writer.Summary(packets);
    writer.Flush();
    return writer.Failed() ? OutputFailed(err) : 0;
}

} // namespace

int RunDecode(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    std::string error;
    const std::optional<Options> options = Parse(args, error);
    if (!options) {
        err << "decode: " << error << "\n" << kUsage;
        return 2;
    }
    if (options->help) {
        out << kUsage;
        return 0;
    }
    return options->driver ? DecodeLive(*options, out, err) : DecodeStream(*options, out, err);
}

} // namespace quorvia
