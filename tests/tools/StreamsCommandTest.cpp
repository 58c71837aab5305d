// `quorvia streams`: the Teletext streams of a transport stream as text and JSON, from a file
// and from a pipe, and the inputs it refuses.
#include "tools/StreamsCommand.h"

#include "ServiceCommandFixtures.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvia {
namespace {

using namespace service_test;

const std::string kArte = QUORVIA_TEST_DATA "/ts/fr-arte-dvb-subtitles.ts";

Result Streams(const std::vector<std::string> &args)
{
    std::ostringstream out, err;
    const int status = RunStreams(args, out, err);
    return {status, out.str(), err.str()};
}

// Fails if a column is wrong: the PID in hexadecimal and decimal, the program, the language,
// the packets and duration, each announced page with its type and language.
TEST(StreamsCommand, ListsTheArteStreamWithItsAnnouncedPages)
{
    const Result text = Streams({kArte});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out, "PID 0x42C (1068)  program 4006  fra  6412 packets  36.600 s\n"
                        "  888  hearing impaired subtitle (fra)\n"
                        "  889  subtitle (fra)\n");
    const Result json = Streams({"--json", kArte});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, R"({"pid":1068,"program":4006,"languages":["fra"],"pages":[)"
                        R"({"page":"888","type":"hearing impaired subtitle","language":"fra"},)"
                        R"({"page":"889","type":"subtitle","language":"fra"}],)"
                        R"("packets":6412,"start":42851.202,"duration":36.600})"
                        "\n");
}

// Fails if a stream of a multi-stream recording is missed or merged with another, or if the
// languages of a stream's entries are not all listed.
TEST(StreamsCommand, ListsEveryStreamOfTheRaiRecording)
{
    const fs::path rai = fs::path(QUORVIA_SHARED_DATA) / "ts" / "it-rai-dvb-televideo.ts";
    if (!fs::exists(rai))
        GTEST_SKIP() << "it-rai-dvb-televideo.ts is not in ../shared/data";
    const Result r = Streams({"--json", rai.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4U) << r.out;
    const char *pids[] = {R"({"pid":576,)", R"({"pid":577,)", R"({"pid":578,)", R"({"pid":599,)"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i].starts_with(pids[i])) << lines[i];
    EXPECT_TRUE(Contains(lines[1], R"("languages":["ita","eng"])")) << lines[1];
    EXPECT_TRUE(Contains(lines[1], R"({"page":"778","type":"subtitle","language":"eng"})")) << lines[1];
    EXPECT_TRUE(Contains(lines[1], R"("packets":807,)")) << lines[1];
}

// Fails if standard input is not read as a transport stream, or loses its first bytes to the
// sniffing.
TEST(StreamsCommand, ReadsAPipe)
{
    const std::string bytes = ReadFile(kArte);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    testing::ToolSetup setup;
    setup.in = fds[0];
    testing::ToolProcess child({"streams"}, setup);
    ::close(fds[0]);
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
        const std::size_t size = std::min<std::size_t>(1000, bytes.size() - at);
        ASSERT_EQ(::write(fds[1], bytes.data() + at, size), static_cast<ssize_t>(size));
    }
    ::close(fds[1]);
    const auto status = child.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_EQ(testing::ExitCode(*status), 0) << child.Err();
    EXPECT_EQ(child.Out(), Streams({kArte}).out);
}

// Fails if a transport stream after more than a packet of junk is taken for T42, or if the
// junk skipped is not said.
TEST(StreamsCommand, FindsTheStreamAfterJunk)
{
    const TempDir dir;
    std::string junk(1000, '\x33');
    junk[100] = junk[288] = '\x47'; // sync bytes a packet apart, too few to pass for packets
    const Result r = Streams({dir.Write("junk.ts", junk + ReadFile(kArte))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Streams({kArte}).out);
    EXPECT_EQ(r.err, "streams: '" + (dir.path() / "junk.ts").string() + "': 1000 bytes skipped\n");
}

// Fails if Ctrl-C during a read loses the listing the README promises, or if the packet and
// PES the stop cut short are reported as damage.
TEST(StreamsCommand, AnInterruptedReadListsWhatWasFoundWithoutDamage)
{
    const std::string bytes = ReadFile(kArte);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    testing::ToolSetup setup;
    setup.in = fds[0];
    testing::ToolProcess child({"streams"}, setup);
    ::close(fds[0]);
    // All but the end of a packet inside a PES: the pipe stays open, the read waits.
    const std::size_t sent = bytes.size() / 2 / 188 * 188 + 100;
    ASSERT_EQ(::write(fds[1], bytes.data(), sent), static_cast<ssize_t>(sent));
    // The pipe holds less than the tool reads at once: once it has taken all but the last
    // bytes, the rest are in its hands too.
    ASSERT_TRUE(testing::WaitFor(
        [&] {
            int queued = 0;
            return ::ioctl(fds[1], FIONREAD, &queued) == 0 && queued == 0;
        },
        std::chrono::seconds(20)));
    child.Signal(SIGINT);
    const auto status = child.Wait(std::chrono::seconds(20));
    ::close(fds[1]);
    ASSERT_TRUE(status);
    EXPECT_EQ(testing::ExitCode(*status), 130) << child.Err();
    EXPECT_TRUE(child.Out().starts_with("PID 0x42C (1068)  program 4006  fra  ")) << child.Out();
    EXPECT_EQ(child.Err(), "") << "a stop is no damage";
}

// Fails if an input that is no transport stream, or one without Teletext, is listed as if
// all were well.
TEST(StreamsCommand, RefusesWhatHasNoTeletextStreams)
{
    const TempDir dir;
    std::string nulls;
    for (int i = 0; i < 20; ++i)
        nulls += std::string("\x47\x1F\xFF\x10", 4) + std::string(184, '\xFF');
    struct Case {
        std::string file;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {dir.Write("plain.t42", std::string(420, '\x15')), 2, "is not an MPEG transport stream"},
        {dir.Write("nulls.ts", nulls), 1, "carries no Teletext stream"},
        {(dir.path() / "missing.ts").string(), 2, "cannot open"},
    };
    for (const Case &c : cases) {
        const Result r = Streams({c.file});
        EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with("streams: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
} // namespace quorvia
