// `quorvia decode`: decodes Teletext packets from a T42 file or a live capture.
#include "tools/DecodeCommand.h"

#include "capture/VbiServer.h"
#include "codec/TeletextCodec.h"
#include "driver/StandardDrivers.h"
#include "service/PageNumber.h"
#include "teletext/Teletext.h"
#include "tools/ConsoleLoop.h"
#include "tools/ExitStatus.h"
#include "tools/Options.h"
#include "tools/PacketCheck.h"
#include "tools/QuorviaCommands.h"
#include "tools/RawVbiInput.h"
#include "tools/ServiceInput.h"
#include "tools/StreamInput.h"
#include "transport/TeletextDemux.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>


namespace quorvia {

namespace {

constexpr std::size_t kPacket = codec::kPacketSize;
constexpr std::size_t kFlushAt = 1 << 16;

constexpr std::string_view kHelp =
    "usage: quorvia decode [--json | --summary] [--page PPP] [--color-codes] [--error-char N]\n"
    "                      [--custom-decode] [--pid PID | --lang CODE]\n"
    "                      [FILE | - | --driver PATH [--seconds S | --fast]]\n"
    "\n"
    "Decodes Teletext packets (a T42 stream: 42-byte packets back to back, or the Teletext of\n"
    "an MPEG transport stream, told apart by content) from FILE, from standard input when FILE\n"
    "is - or absent (never from a terminal), or live from the capture driver at PATH for S\n"
    "seconds or until Ctrl-C.\n"
    "\n"
    "  (default)        each reported page: its number (8xx for magazine 8), its subpage in\n"
    "                   hexadecimal, its parity errors and its 25 rows; control bytes show as\n"
    "                   spaces, bytes above 0x7F as Latin-1\n"
    "  --json           one JSON object per line for every event, in the order fired: page,\n"
    "                   header, error, custom; each names the packet that caused it; byte\n"
    "                   strings carry byte b as U+00bb (the README describes every field)\n"
    "  --summary        only one line at the end: packets=... pages=... headers=... errors=...\n"
    "                   custom=...; of a transport stream also pid=... start=... duration=...\n"
    "                   (its first PTS and the time to its last, in seconds)\n"
    "  --page PPP       only page PPP (three hex digits, 100 to 8FE; 8xx may be written 0xx)\n"
    "                   is shown and counted; other events are unaffected\n"
    "  --color-codes    keep control bytes in the page text\n"
    "  --error-char N   the byte (0 to 255) stored for a character with a parity error; 95\n"
    "  --custom-decode  report packets of rows 26 to 31 (custom events)\n"
    "  --driver PATH    decode live from this capture driver instead of a file\n"
    "  --seconds S      with --driver: stop after S seconds\n"
    "  --fast           with --driver FILE.vbi: slice the raw VBI recording straight through,\n"
    "                   as fast as it goes, instead of at the pace of a capture\n"
    "  --pid PID        of a transport stream: the Teletext stream on PID (decimal or 0x hex);\n"
    "                   without --pid or --lang, the first Teletext stream\n"
    "  --lang CODE      of a transport stream: the first Teletext stream announced in language\n"
    "                   CODE (three letters, such as fra)\n"
    "\n"
    "Damage in a transport stream (lost sync, continuity gaps, truncated PES...) is counted\n"
    "and said once at the end on standard error, and with --json as a damage event.\n"
    "A page is reported when a later header of its magazine names another page, so the pages\n"
    "still in assembly when the input ends are not reported. Input in which hardly any packet\n"
    "has a valid address gets a warning that it does not look like Teletext. An option takes\n"
    "its value as the next word or after '='; each may be given once; '--' ends the options.\n"
    "Exit status: 0 done; 1 the input ended inside a packet (the bytes left over are named), or\n"
    "the page of --page was not reported; 2 bad options, input that cannot be opened or read,\n"
    "a T42 input with --pid or --lang, a transport stream without the Teletext stream asked\n"
    "for (its streams are listed), or output that cannot be written; 141 the reader of the\n"
    "output went away (nothing is printed then).\n";

enum class Mode { Pages, Json, Summary };

struct Options {
    bool json = false, summary = false; // as given; `mode` follows from them
    Mode mode = Mode::Pages;
    std::optional<std::int32_t> page;
    bool colorCodes = false;
    int errorChar = '_';
    bool customDecode = false;
    std::string file = "-";
    std::string driver; // empty: decode FILE
    std::optional<std::chrono::steady_clock::duration> seconds;
    bool fast = false; // --fast: `driver` is a raw VBI recording, sliced straight through
    StreamChoice stream; // of a transport stream
};

// A page number as the decoder keeps it (magazine 8 is 0xx), or a message saying why not.
std::int32_t ParsePage(const std::string &text)
{
    return service::PageNumber::FromModel(ParsePageOption(text, "--page")).DecoderNumber();
}

int ParseByte(const std::string &text)
{
    int value = 0;
    if (!ParseWhole(text, 10, value) || value < 0 || value > 255)
        throw CLI::ValidationError("--error-char", "bad value '" + text + "': a decimal byte value, 0 to 255");
    return value;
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

void AppendPage(std::string &out, std::int32_t number)
{
    // The decoder numbers magazine 8 as 0; people and --page write 8xx.
    AppendHex(out, static_cast<std::uint32_t>(number < 0x100 ? number + 0x800 : number), 3);
}

// The page, row and column at the end of a parity message ("...@PAGE,RR,CC", the page in
// hexadecimal, -1 as FFFFFFFF); false for a message without them.
bool ParsePosition(std::string_view message, std::int32_t &page, int &row, int &column)
{
    const std::size_t at = message.rfind('@');
    if (at == std::string_view::npos)
        return false;
    const std::string_view rest = message.substr(at + 1);
    const std::size_t comma1 = rest.find(',');
    const std::size_t comma2 = rest.find(',', comma1 + 1);
    std::uint32_t value = 0;
    if (comma1 == std::string_view::npos || comma2 == std::string_view::npos ||
        !ParseWhole(rest.substr(0, comma1), 16, value) ||
        !ParseWhole(rest.substr(comma1 + 1, comma2 - comma1 - 1), 10, row) ||
        !ParseWhole(rest.substr(comma2 + 1), 10, column))
        return false;
    page = static_cast<std::int32_t>(value);
    return true;
}

// Turns the decoder's events into output text, buffered; flushes in large writes. Feeds the
// decoder packet by packet, so that every event knows the packet that caused it, and counts
// errors from the packets themselves: formatting each message only to count it costs a
// hundred times the decoding when a stream is all errors.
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
        decoder.OnPageHeader = [this](TObject *, std::string text, bool erase, bool news, bool subtitle,
                                      bool suppress, bool update, bool sequence, bool inhibit, bool serial) {
            ++headers_;
            if (options_.mode != Mode::Json)
                return;
            Begin("header");
            buffer_ += R"(,"page":")";
            AppendPage(buffer_, check_.page);
            buffer_ += R"(","subpage":)";
            buffer_ += std::to_string(check_.subpage);
            buffer_ += R"(,"bytes":)";
            AppendJsonBytes(buffer_, text);
            const std::pair<const char *, bool> flags[] = {
                {"erase", erase},   {"news", news},         {"subtitle", subtitle},     {"suppressHeader", suppress},
                {"update", update}, {"intSequence", sequence}, {"inhDisplay", inhibit}, {"magSerial", serial}};
            for (const auto &[name, set] : flags) {
                buffer_ += ",\"";
                buffer_ += name;
                buffer_ += "\":";
                buffer_ += JsonBool(set);
            }
            End();
        };
        // Without a handler the decoder formats no message; the count comes from CheckPacket.
        if (options_.mode == Mode::Json)
            decoder.OnError = [this](TObject *, std::string message) { Error(message); };
        decoder.OnCustomDecode = [this](TObject *, std::int32_t magazine, std::int32_t row, std::string packet) {
            ++custom_;
            if (options_.mode != Mode::Json)
                return;
            Begin("custom");
            buffer_ += R"(,"magazine":)";
            buffer_ += std::to_string(magazine == 0 ? 8 : magazine);
            buffer_ += R"(,"row":)";
            buffer_ += std::to_string(row);
            buffer_ += R"(,"bytes":)";
            AppendJsonBytes(buffer_, packet);
            End();
        };
    }

    // Decodes `count` packets of 42 bytes at `packets`; events name each by its index from 0.
    void Decode(TTeletext &decoder, const char *packets, std::size_t count)
    {
        // Counts alone need no packet-by-packet order, and the decoder is fastest on a stream.
        if (options_.mode == Mode::Summary) {
            decoder.DecodeStream(std::string_view(packets, count * kPacket));
            for (std::size_t i = 0; i < count; ++i)
                Count(packets + i * kPacket, CheckPacket(packets + i * kPacket));
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const char *packet = packets + i * kPacket;
            check_ = CheckPacket(packet);
            const std::size_t magazine = static_cast<std::size_t>(check_.magazine);
            const bool startsPage = check_.page >= 0 && check_.page != Pages[magazine].PageNumber;
            decoder.Decode(std::string_view(packet, kPacket));
            // After the decode: a header's own parity errors belong to the page it starts,
            // not to the one its page event just reported.
            if (startsPage)
                pageParity_[magazine] = 0;
            pageParity_[magazine] += static_cast<std::uint32_t>(check_.parityErrors);
            Count(packet, check_);
        }
    }

    // A packet of another length: the decoder drops it whole; it is counted all the same.
    void Drop() { ++packets_; }

    std::uint64_t Packets() const { return packets_; }

    // A transport stream adds its Teletext stream's PID, first time and duration in seconds.
    void Summary(const StreamInput *input = nullptr)
    {
        buffer_ += "packets=" + std::to_string(packets_) + " pages=" + std::to_string(pages_) +
                   " headers=" + std::to_string(headers_) + " errors=" + std::to_string(errors_) +
                   " custom=" + std::to_string(custom_);
        if (input != nullptr && input->Stream() != nullptr) {
            buffer_ += " pid=" + PidText(input->Stream()->pid);
            if (const auto first = input->FirstTime())
                buffer_ += " start=" + SecondsText(*first);
            if (const auto duration = input->Duration())
                buffer_ += " duration=" + SecondsText(*duration);
        }
        buffer_ += "\n";
    }

    // The damage of a transport stream, as one event after the last packet's.
    void Damage(const transport::TransportStats &stats, const std::string &text)
    {
        Begin("damage");
        const std::pair<const char *, std::uint64_t> counts[] = {
            {"syncLosses", stats.syncLosses},
            {"bytesSkipped", stats.bytesSkipped},
            {"transportErrors", stats.transportErrors},
            {"scrambledPackets", stats.scrambledPackets},
            {"badPackets", stats.badPackets},
            {"continuityErrors", stats.continuityErrors},
            {"crcErrors", stats.crcErrors},
            {"badSections", stats.badSections},
            {"truncatedPes", stats.truncatedPes},
            {"badPesHeaders", stats.badPesHeaders},
            {"badLengths", stats.badLengths},
            {"badFraming", stats.badFraming},
            {"heldDropped", stats.heldDropped}};
        for (const auto &[name, count] : counts) {
            buffer_ += ",\"";
            buffer_ += name;
            buffer_ += "\":";
            buffer_ += std::to_string(count);
        }
        buffer_ += R"(,"text":)";
        AppendJsonBytes(buffer_, text);
        End();
    }


    // What the end of the input leaves to say on `err` about what was decoded: a page of
    // --page that never came, input that hardly looks like Teletext. Returns 1 when --page's
    // page was not reported, else 0.
    int Conclude(const std::string &name, std::ostream &err) const
    {
        // Random bytes are an exact codeword pair once in 256 packets, Teletext nearly always.
        if (packets_ > 0 && clean_ * 10 < packets_) {
            err << "decode: warning: " << name << " does not look like Teletext: " << clean_ << " of " << packets_
                << " packet" << (packets_ == 1 ? "" : "s") << " have a valid address; it begins";
            static constexpr char kHex[] = "0123456789ABCDEF";
            for (std::size_t i = 0; i < 8 && i < packets_ * kPacket; ++i) {
                const auto b = static_cast<unsigned char>(first_[i]);
                err << ' ' << kHex[b >> 4] << kHex[b & 0xF];
            }
            err << "\n";
        }
        if (!options_.page || pages_ > 0)
            return 0;
        std::string page;
        AppendPage(page, *options_.page);
        if (pageBegan_)
            err << "decode: page " << page << " began but was still in assembly when " << name
                << " ended, so it was not reported\n";
        else
            err << "decode: page " << page << " is not in " << name << "\n";
        return 1;
    }

    // True once writing failed (a closed pipe, a full disk): decoding on would be wasted.
    bool Failed() const { return writeError_ >= 0; }
    // The errno of the failed write, 0 when the stream did not say.
    int WriteError() const { return writeError_; }

    void Flush()
    {
        if (Failed())
            return;
        errno = 0;
        if (!buffer_.empty())
            out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
        out_.flush();
        if (!out_)
            writeError_ = errno;
    }

private:
    static constexpr std::size_t kFirstBytes = 1; // packets kept for the warning

    void Count(const char *packet, const PacketCheck &check)
    {
        if (packets_ < kFirstBytes)
            std::memcpy(first_.data() + packets_ * kPacket, packet, kPacket);
        errors_ += static_cast<std::uint64_t>(check.Errors());
        clean_ += check.cleanAddress ? 1 : 0;
        pageBegan_ = pageBegan_ || (options_.page && *options_.page == check.page);
        ++packets_;
    }

    void Begin(const char *event)
    {
        buffer_ += R"({"event":")";
        buffer_ += event;
        buffer_ += R"(","packet":)";
        buffer_ += std::to_string(packets_);
    }

    void End()
    {
        buffer_ += "}\n";
        if (buffer_.size() >= flushAt_)
            Flush();
    }

    void Error(const std::string &message)
    {
        std::int32_t page = -1;
        int row = 0, column = check_.unreadableColumn;
        const bool parity = ParsePosition(message, page, row, column);
        const int magazine = check_.magazine == 0 ? 8 : check_.magazine;
        Begin("error");
        buffer_ += parity ? R"(,"kind":"parity")" : R"(,"kind":"header")";
        buffer_ += R"(,"magazine":)";
        buffer_ += std::to_string(magazine);
        buffer_ += R"(,"page":)";
        std::string pageText;
        if (page >= 0 && page <= 0x7FF) {
            AppendPage(pageText, page);
            buffer_ += '"' + pageText + '"';
        } else {
            buffer_ += "null";
        }
        buffer_ += R"(,"row":)";
        buffer_ += std::to_string(row);
        buffer_ += R"(,"column":)";
        buffer_ += std::to_string(column);
        buffer_ += R"(,"message":)";
        AppendJsonString(buffer_, message, FromCp1254);
        std::string text;
        if (!parity)
            text = "unreadable page header in magazine " + std::to_string(magazine) + ": byte " +
                   std::to_string(column) + " of its page address fails Hamming 8/4";
        else if (pageText.empty())
            text = "parity error in row " + std::to_string(row) + ", column " + std::to_string(column) +
                   " of magazine " + std::to_string(magazine) + ", before its first page header";
        else if (row == 0)
            text = "parity error in the header of page " + pageText + ", column " + std::to_string(column);
        else
            text = "parity error in page " + pageText + ", row " + std::to_string(row) + ", column " +
                   std::to_string(column);
        buffer_ += R"(,"text":)";
        AppendJsonString(buffer_, text, [](unsigned char b) { return char32_t{b}; });
        End();
    }

    void Page(std::int32_t number, std::int32_t subpage, const TStrings &lines)
    {
        if (options_.page && *options_.page != number)
            return;
        ++pages_;
        if (options_.mode == Mode::Summary)
            return;
        const std::uint32_t parity = pageParity_[static_cast<std::size_t>(number >> 8) & 7];
        if (options_.mode == Mode::Json) {
            Begin("page");
            buffer_ += R"(,"page":")";
            AppendPage(buffer_, number);
            buffer_ += R"(","subpage":)";
            buffer_ += std::to_string(subpage);
            buffer_ += R"(,"parityErrors":)";
            buffer_ += std::to_string(parity);
            buffer_ += R"(,"rows":[)";
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i != 0)
                    buffer_ += ',';
                AppendJsonBytes(buffer_, lines[i]);
            }
            buffer_ += ']';
            End();
            return;
        }
        buffer_ += "Page ";
        AppendPage(buffer_, number);
        buffer_ += " subpage ";
        AppendHex(buffer_, static_cast<std::uint32_t>(subpage), 4);
        buffer_ += ", " + std::to_string(parity) + (parity == 1 ? " parity error\n" : " parity errors\n");
        for (const std::string &line : lines) {
            for (const char byte : line) {
                const auto b = static_cast<unsigned char>(byte);
                AppendUtf8(buffer_, b < 0x20 || b == 0x7F ? U' ' : char32_t{b});
            }
            buffer_ += '\n';
        }
        buffer_ += '\n';
        if (buffer_.size() >= flushAt_)
            Flush();
    }

    const Options &options_;
    std::ostream &out_;
    const std::size_t flushAt_;
    std::string buffer_;
    PacketCheck check_;                        // of the packet being decoded
    std::array<std::uint32_t, 8> pageParity_{}; // per magazine, of the page in assembly
    std::array<char, kFirstBytes * kPacket> first_{};
    std::uint64_t packets_ = 0, clean_ = 0, pages_ = 0, headers_ = 0, errors_ = 0, custom_ = 0;
    bool pageBegan_ = false; // a header of --page's page came
    int writeError_ = -1;    // errno of the first failed write; -1 while all is well
};

void SetUp(TTeletext &decoder, const Options &options)
{
    decoder.SetColorCodes(options.colorCodes);
    decoder.SetErrorChar(static_cast<char>(options.errorChar));
    decoder.SetCustomDecode(options.customDecode);
}

int OutputFailed(const EventWriter &writer, std::ostream &err)
{
    if (IsClosedPipe(writer.WriteError()))
        return kExitClosedPipe; // the reader has seen enough; nothing to report
    err << "decode: cannot write the output: "
        << (writer.WriteError() != 0 ? std::strerror(writer.WriteError()) : "write failed") << "\n";
    return kExitUsage;
}

int DecodeStream(const Options &options, std::ostream &out, std::ostream &err)
{
    // Ctrl-C or SIGTERM ends the reading, not the process: what was decoded is still written
    // in whole events, with the summary. A pipe or terminal is waited on so the stop gets in.
    ConsoleLoop loop;
    StreamInput input(options.file, options.stream, "decode", err);
    if (const int opened = input.Open(loop); opened != 0)
        return opened;

    EventWriter writer(options, out, false);
    TTeletext decoder(nullptr);
    SetUp(decoder, options);
    writer.Attach(decoder);

    const int read = input.Read(loop, [&](std::string_view packets, std::span<const service::PacketPosition> where) {
        writer.Decode(decoder, packets.data(), where.size());
        return !writer.Failed();
    });
    if (writer.Failed())
        return OutputFailed(writer, err);
    if (read == kExitUsage) {
        writer.Flush();
        return read;
    }
    const std::string damage = input.DamageText();
    if (!damage.empty() && options.mode == Mode::Json)
        writer.Damage(*input.Stats(), damage);
    if (options.mode == Mode::Summary)
        writer.Summary(&input);
    writer.Flush();
    if (writer.Failed())
        return OutputFailed(writer, err);
    // Once, at the end: damage is counted as it comes, and nothing decoded is lost to it.
    if (!damage.empty())
        err << "decode: " << input.Name() << ": " << damage << "\n";
    if (loop.Interrupted()) {
        writer.Conclude(input.Name(), err);
        return 128 + loop.Signal(); // stopped before the end: the shell's status for the signal
    }
    return std::max(read, writer.Conclude(input.Name(), err));
}

int DecodeLive(const Options &options, std::ostream &out, std::ostream &err)
{
    // Before any thread starts, so Ctrl-C ends the capture cleanly.
    ConsoleLoop loop;
    const auto drivers = RegisterStandardDrivers();

    EventWriter writer(options, out, true); // outlives the decoder that calls it
    TVbiServer server(nullptr);
    server.SetVXDName(options.driver);
    TTeletext decoder(nullptr);
    SetUp(decoder, options);
    writer.Attach(decoder);
    decoder.SetVbiServer(&server);
    decoder.SetActive(true);
    if (!server.Active()) {
        err << "decode: cannot start capture on '" << options.driver << "': " << server.LastError() << "\n";
        return 2;
    }
    // Every packet through the writer, which hands it to the decoder.
    server.OnPacketAvailable = [&](TObject *, std::string packet) {
        if (packet.size() == kPacket)
            writer.Decode(decoder, packet.data(), 1);
        else
            writer.Drop();
    };

    loop.Run([&] { return writer.Failed(); }, options.seconds);

    decoder.SetActive(false);
    if (options.mode == Mode::Summary)
        writer.Summary();
    writer.Flush();
    if (writer.Failed())
        return OutputFailed(writer, err);
    return writer.Conclude("'" + options.driver + "'", err);
}

// --fast: a raw VBI recording sliced straight through, decoded as a file is.
int DecodeRaw(const Options &options, std::ostream &out, std::ostream &err)
{
    ConsoleLoop loop;
    EventWriter writer(options, out, false);
    TTeletext decoder(nullptr);
    SetUp(decoder, options);
    writer.Attach(decoder);
    service::PacketPosition end;
    const int read = ReadRawVbi(options.driver, "decode", err, loop,
                                [&](std::string_view packet, const service::PacketPosition &) {
                                    writer.Decode(decoder, packet.data(), 1);
                                    return !writer.Failed();
                                },
                                end);
    if (writer.Failed())
        return OutputFailed(writer, err);
    if (read == kExitUsage)
        return read;
    if (options.mode == Mode::Summary)
        writer.Summary();
    writer.Flush();
    if (writer.Failed())
        return OutputFailed(writer, err);
    const std::string name = "'" + options.driver + "'";
    if (loop.Interrupted()) {
        writer.Conclude(name, err);
        return 128 + loop.Signal();
    }
    return std::max(read, writer.Conclude(name, err));
}

CommandRun Configure(CLI::App &command)
{
    auto options = std::make_shared<Options>();
    Options *o = options.get();
    CLI::Option *jsonFlag = AddJsonFlag(command, o->json, "");
    jsonFlag->excludes(command.add_flag("--summary", o->summary));
    command.add_option_function<std::string>("--page", [o](const std::string &value) { o->page = ParsePage(value); })
        ->type_name("PPP");
    command.add_flag("--color-codes", o->colorCodes);
    command.add_option_function<std::string>("--error-char",
                                             [o](const std::string &value) { o->errorChar = ParseByte(value); })
        ->type_name("N");
    command.add_flag("--custom-decode", o->customDecode);
    CLI::Option *driver = AddDriverOption(command, o->driver);
    CLI::Option *seconds = AddSecondsOption(command, o->seconds)->needs(driver);
    AddFastFlag(command, o->fast)->needs(driver)->excludes(seconds);
    AddInputArgument(command, o->file)->excludes(driver);
    CLI::Option *pid = AddPidOption(command, o->stream.pid)->excludes(driver);
    AddLanguageOption(command, o->stream.language)->excludes(driver)->excludes(pid);
    return [options](std::ostream &out, std::ostream &err) {
        options->mode = options->json ? Mode::Json : options->summary ? Mode::Summary : Mode::Pages;
        if (options->fast)
            return DecodeRaw(*options, out, err);
        return options->driver.empty() ? DecodeStream(*options, out, err) : DecodeLive(*options, out, err);
    };
}

} // namespace

const Command kDecodeCommand = {"decode", "decode Teletext pages from a T42 file or a live capture", kHelp, &Configure};

int RunDecode(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    return RunSubcommand("decode", args, out, err);
}

} // namespace quorvia
