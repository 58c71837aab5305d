// `quorvia decode` end to end: options, the JSON contract, summaries, bad input, streaming.
#include "tools/DecodeCommand.h"

#include "driver/TeletextEncoder.h"
#include "teletext/Teletext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace quorvia {
namespace {

namespace enc = teletext_encoder;
namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result Decode(std::vector<std::string> args)
{
    Pages.fill(TPageRecord{}); // the store outlives decoders; each run starts clean
    std::ostringstream out, err;
    const int status = RunDecode(args, out, err);
    return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A file under the test's temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string &bytes)
        : path_(fs::temp_directory_path() /
                ("quorvia-decode-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".t42"))
    {
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Reverses the byte mapping of the JSON contract: a JSON string literal (quotes included)
// whose characters are all U+0000..U+00FF, back to its bytes. Fails the test on anything else.
std::string JsonBytes(std::string_view literal)
{
    std::string bytes;
    EXPECT_TRUE(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') << literal;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        const auto c = static_cast<unsigned char>(literal[i]);
        if (c == '\\') {
            const char e = literal[++i];
            if (e == 'u') {
                const std::string hex(literal.substr(i + 1, 4));
                bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
                EXPECT_LT(std::stoi(hex, nullptr, 16), 256) << literal;
                i += 4;
            } else {
                EXPECT_TRUE(e == '"' || e == '\\') << "unexpected escape \\" << e;
                bytes += e;
            }
        } else if (c < 0x80) {
            EXPECT_GE(c, 0x20) << "raw control byte in a JSON string";
            bytes += static_cast<char>(c);
        } else {
            EXPECT_TRUE(c == 0xC2 || c == 0xC3) << "not a Latin-1 character: 0x" << std::hex << int{c};
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(literal[++i]) & 0x3F));
        }
    }
    return bytes;
}

// The JSON string literal after `"key":` in `line`.
std::string Field(const std::string &line, const std::string &key)
{
    const std::string tag = "\"" + key + "\":\"";
    const std::size_t start = line.find(tag);
    if (start == std::string::npos)
        return {};
    std::size_t end = start + tag.size();
    while (end < line.size() && line[end] != '"')
        end += line[end] == '\\' ? 2 : 1;
    return line.substr(start + tag.size() - 1, end - start - tag.size() + 2);
}

std::string Padded(std::string_view text)
{
    std::string out(text);
    out.resize(40, ' ');
    return out;
}

// Header 100, one row, a magazine 8 header with a parity error, a custom row, header 101.
std::string SmallStream()
{
    return enc::Header(1, 0x00, 1, {.news = true}, "FIRST") + enc::Row(1, 1, "Hello \"world\" \\") +
           [] {
               std::string h = enc::Header(8, 0x88, 0, {.subtitle = true}, "SUBS");
               h[2 + 20] = 0x30; // even parity
               return h;
           }() +
           enc::RawPacket(3, 28, std::string("\x00\x7F\x80\xFF\"\\", 6)) + enc::Header(1, 0x01, 0, {}, "NEXT");
}

// Fails if a malformed command line is not refused with usage on standard error and status 2.
class BadOptions : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptions, UsageAndStatus2)
{
    const Result r = Decode(GetParam());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: quorvia decode"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Words, BadOptions,
    ::testing::Values(std::vector<std::string>{"--json", "--summary"}, std::vector<std::string>{"--page", "1G0"},
                      std::vector<std::string>{"--page", "10"}, std::vector<std::string>{"--page", "900"},
                      std::vector<std::string>{"--page"}, std::vector<std::string>{"--error-char", "256"},
                      std::vector<std::string>{"--error-char", "-1"}, std::vector<std::string>{"--error-char", "x"},
                      std::vector<std::string>{"--seconds", "5"}, std::vector<std::string>{"--driver", "x", "file"},
                      std::vector<std::string>{"--driver", "x", "--seconds", "0"},
                      // would overflow the time limit
                      std::vector<std::string>{"--driver", "x", "--seconds", "1e300"},
                      std::vector<std::string>{"--driver", "x", "--seconds", "0x10"},
                      std::vector<std::string>{"--frobnicate"}, std::vector<std::string>{"a.t42", "b.t42"}));

// Fails if --help is treated as an error or does not say that unfinished pages are not shown.
TEST(DecodeCommand, HelpGoesToStandardOutput)
{
    const Result r = Decode({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("not reported"), std::string::npos);
}

// Fails if a file that cannot be opened is not named with the reason, with status 2.
TEST(DecodeCommand, UnopenableFileIsNamed)
{
    const Result r = Decode({"/nonexistent/dir/x.t42"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nonexistent/dir/x.t42"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
}

// Fails if the JSON lines break the contract: event order, field names and order, page as
// three hex digits, subpage as a number, flags, messages as UTF-8, custom events.
TEST(DecodeCommand, JsonFollowsTheContract)
{
    const TempFile file(SmallStream());
    const Result r = Decode({"--json", "--custom-decode", file.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6U) << r.out;
    const std::string falses = R"("erase":false,"news":false,"subtitle":false,"suppressHeader":false,)"
                               R"("update":false,"intSequence":false,"inhDisplay":false,"magSerial":false})";
    EXPECT_EQ(lines[0], R"({"event":"header","packet":")" + Padded("        FIRST") + R"(","erase":false,"news":true,)"
                            R"("subtitle":false,"suppressHeader":false,"update":false,"intSequence":false,)"
                            R"("inhDisplay":false,"magSerial":false})");
    EXPECT_EQ(lines[1], "{\"event\":\"error\",\"message\":\"Ba\xC5\x9Fl\xC4\xB1kta e\xC5\x9Flik hatas\xC4\xB1 @088,00,20\"}");
    EXPECT_TRUE(lines[2].starts_with(R"({"event":"header","packet":"        SUBS        _          )")) << lines[2];
    EXPECT_NE(lines[2].find(R"("subtitle":true)"), std::string::npos);
    EXPECT_TRUE(lines[3].starts_with(R"({"event":"custom","magazine":3,"row":28,"packet":)")) << lines[3];
    EXPECT_EQ(JsonBytes(Field(lines[3], "packet")), enc::RawPacket(3, 28, std::string("\x00\x7F\x80\xFF\"\\", 6)));
    EXPECT_TRUE(lines[4].starts_with(R"({"event":"page","page":"100","subpage":1,"rows":["        FIRST )"))
        << lines[4];
    const std::string hello = R"(","Hello \"world\" \\)" + std::string(40 - 15, ' ') + R"(",")";
    EXPECT_NE(lines[4].find(hello), std::string::npos) << lines[4];
    EXPECT_TRUE(lines[5].starts_with(R"({"event":"header","packet")"));
    EXPECT_EQ(lines[5].substr(lines[5].size() - falses.size()), falses);
}

// Fails if any byte value in a byte string does not come back exactly when the string is
// encoded as Latin-1, or a character that JSON forbids raw is not escaped.
TEST(DecodeCommand, JsonByteStringsRoundTripEveryByte)
{
    std::string stream;
    std::vector<std::string> packets;
    for (unsigned first = 0; first < 256; first += 40) {
        std::string data;
        for (unsigned b = first; b < first + 40; ++b)
            data += static_cast<char>(b & 0xFF);
        packets.push_back(enc::RawPacket(2, 27, data));
        stream += packets.back();
    }
    const TempFile file(stream);
    const Result r = Decode({"--json", "--custom-decode", file.path()});
    ASSERT_EQ(r.status, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), packets.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(JsonBytes(Field(lines[i], "packet")), packets[i]) << lines[i];
}

// Fails if the summary miscounts packets or events.
TEST(DecodeCommand, SummaryCountsEverything)
{
    const TempFile file(SmallStream() + enc::Row(1, 2, "x"));
    const Result r = Decode({"--summary", "--custom-decode", file.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "packets=6 pages=1 headers=3 errors=1 custom=1\n");
    EXPECT_EQ(Decode({"--summary", file.path()}).out, "packets=6 pages=1 headers=3 errors=1 custom=0\n");
}

// Fails if the page view misses the number, subpage, a row, or shows control bytes raw.
TEST(DecodeCommand, DefaultOutputShowsPagesReadably)
{
    const TempFile file(enc::Header(2, 0x34, 0x0012, {}, "HEAD") + enc::Row(2, 3, "\x01Red\x7F") +
                        enc::Row(2, 4, "A_B") + enc::Header(2, 0x35, 0, {}, ""));
    const Result r = Decode({"--color-codes", "--error-char", "42", file.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 27U);
    EXPECT_EQ(lines[0], "Page 234 subpage 0012");
    EXPECT_EQ(lines[1], Padded("        HEAD"));
    EXPECT_EQ(lines[4], Padded(" Red "));
    EXPECT_EQ(lines[5], Padded("A_B"));
    EXPECT_EQ(lines[26], "");
}

// Fails if --error-char is not used for parity errors, or bytes above 0x7F are not valid UTF-8.
TEST(DecodeCommand, ErrorCharAboveAsciiShowsAsLatin1)
{
    std::string row = enc::Row(4, 1, "ab");
    row[3] = 'B'; // even parity
    const TempFile file(enc::Header(4, 0x00, 0, {}, "") + row + enc::Header(4, 0x01, 0, {}, ""));
    const Result r = Decode({"--error-char", "233", file.path()});
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[2].substr(0, 3), "a\xC3\xA9");
}

// Fails if --page does not filter pages (8xx standing for magazine 8's 0xx) or filters
// other events.
TEST(DecodeCommand, PageOptionSelectsOnePage)
{
    const TempFile file(enc::Header(1, 0x00, 0, {}, "") + enc::Header(1, 0x01, 0, {}, "") +
                        enc::Header(1, 0x02, 0, {}, "") + enc::Header(8, 0x88, 0, {}, "") +
                        enc::Header(8, 0x89, 0, {}, ""));
    EXPECT_EQ(Decode({"--summary", "--page", "101", file.path()}).out, "packets=5 pages=1 headers=5 errors=0 custom=0\n");
    const Result r = Decode({"--page", "888", file.path()});
    EXPECT_EQ(Lines(r.out).at(0), "Page 088 subpage 0000");
    EXPECT_EQ(Lines(Decode({"--json", "--page", "088", file.path()}).out).size(), 6U);
}

// Fails if a trailing partial packet is not reported with its size and status 1, or if the
// whole packets before it are not all decoded and written.
TEST(DecodeCommand, PartialPacketAtTheEnd)
{
    const TempFile file(enc::Header(1, 0x00, 0, {}, "") + enc::Header(1, 0x01, 0, {}, "") + "12345");
    const Result r = Decode({"--summary", file.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "packets=2 pages=1 headers=2 errors=0 custom=0\n");
    EXPECT_NE(r.err.find("5 bytes"), std::string::npos) << r.err;
}

// Fails if arbitrary bytes crash the tool or are not read to the end.
TEST(DecodeCommand, ArbitraryBytesDecodeWithoutHarm)
{
    std::string noise(42 * 5000, '\0');
    std::uint32_t x = 12345;
    for (char &c : noise) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 23);
    }
    const TempFile file(noise);
    const Result r = Decode({"--json", "--custom-decode", "--color-codes", file.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Decode({"--summary", file.path()}).out.substr(0, 13), "packets=5000 ");
}

// Fails if standard input is not read to its end when it arrives in pieces that cut
// packets, or if a read larger than the buffer loses packets between reads.
TEST(DecodeCommand, StandardInputInOddPieces)
{
    std::string stream;
    for (int i = 0; i < 80000; ++i)
        stream += i % 24 == 0 ? enc::Header(1 + i / 24 % 8, static_cast<unsigned>(i / 192 % 0x99), 0, {}, "")
                              : enc::Row(1 + i / 24 % 8, i % 24, "row");
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_EQ(::dup2(pipe_fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(pipe_fds[0]);
    std::thread writer([&] {
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min<std::size_t>(1009, stream.size() - at);
            const ssize_t w = ::write(pipe_fds[1], stream.data() + at, n);
            if (w <= 0)
                break;
            at += static_cast<std::size_t>(w);
        }
        ::close(pipe_fds[1]);
    });
    const Result r = Decode({"--summary", "-"});
    writer.join();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);

    const TempFile file(stream);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Decode({"--summary", file.path()}).out);
    EXPECT_EQ(r.out.substr(0, 15), "packets=80000 p");
}

// Fails if a real broadcast does not give one well-formed JSON object per line, as many
// pages as the summary counts.
TEST(DecodeCommand, RealBroadcastAsJson)
{
#ifdef QUORVIA_SHARED_DATA
    const fs::path file = fs::path(QUORVIA_SHARED_DATA) / "t42" / "uk-itv-oracle-1989-01-14-squashed.t42";
#else
    const fs::path file; // the test target does not say where the samples are
#endif
    if (file.empty() || !fs::exists(file))
        GTEST_SKIP() << "missing " << file;
    const Result json = Decode({"--json", file.string()});
    ASSERT_EQ(json.status, 0);
    std::size_t pages = 0;
    for (const std::string &line : Lines(json.out)) {
        ASSERT_TRUE(line.starts_with(R"({"event":")") && line.ends_with("}")) << line;
        pages += line.starts_with(R"({"event":"page")");
    }
    const Result summary = Decode({"--summary", file.string()});
    EXPECT_NE(summary.out.find(" pages=" + std::to_string(pages) + " "), std::string::npos) << summary.out;
    EXPECT_GT(pages, 100U);
}

// Fails if output that cannot be written is reported as success, or decoding goes on.
TEST(DecodeCommand, UnwritableOutputFails)
{
    struct Refusing : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
    } refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    const TempFile file(SmallStream());
    EXPECT_EQ(RunDecode({"--json", file.path()}, out, err), 2);
    EXPECT_NE(err.str().find("cannot write the output"), std::string::npos) << err.str();
}

// Fails if a capture driver that cannot be opened is not reported with status 2.
TEST(DecodeCommand, LiveWithUnusableDriver)
{
    const Result r = Decode({"--driver", "/nonexistent/card.t42", "--seconds", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nonexistent/card.t42"), std::string::npos) << r.err;
}

// Fails if a live capture does not end by itself after --seconds with a summary.
TEST(DecodeCommand, LiveCaptureEndsAfterSeconds)
{
    const TempFile file(SmallStream());
    const Result r = Decode({"--summary", "--driver", file.path(), "--seconds", "0.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("packets=")) << r.out;
    EXPECT_TRUE(r.out.ends_with(" custom=0\n")) << r.out;
}

} // namespace
} // namespace quorvia
