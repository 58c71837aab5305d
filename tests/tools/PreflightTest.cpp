// The checks every command makes before reading or writing: an output that is the input is
// refused with the input left whole, and standard input from a terminal is refused with a
// suggestion the command takes.
#include "tools/Preflight.h"

#include "ServiceCommandFixtures.h"
#include "tests/tools/ToolProcess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace quorvia {
namespace {

using namespace service_test;
using namespace std::chrono_literals;

const std::string kArte = std::string(QUORVIA_TEST_DATA) + "/ts/fr-arte-dvb-subtitles.ts";

// Fails if any command that writes a file replaces its own input (by the same name, through a
// link, or as the file behind standard input or the replayed driver), writes anything, or
// ends with another status than 2 without saying so.
TEST(Preflight, AnOutputThatIsTheInputIsRefused)
{
    const TempDir dir;
    const std::string recording = ReadFile(kArte);
    const std::string t42 = SmallService();
    const std::string ts = dir.Write("rec.ts", recording);
    const std::string replay = dir.Write("rec.t42", t42);
    fs::create_symlink(ts, dir.path() / "link.ts");
    const std::string link = (dir.path() / "link.ts").string();
    fs::create_directories(dir.path() / "site");
    const std::string inside = dir.Write("site/100-0000.html", t42);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string file; // the input that must stay whole
        bool fromStandardInput = false;
    };
    const Case cases[] = {
        {"Subtitles", {"subtitles", "-o", ts, ts}, ts},
        {"SubtitlesThroughALink", {"subtitles", "-o", link, ts}, ts},
        {"SubtitlesFromStandardInput", {"subtitles", "-o", ts}, ts, true},
        {"SubtitlesLiveReplay", {"subtitles", "--driver", replay, "--seconds", "1", "-o", replay}, replay},
        {"Show", {"show", "--page", "100", "-o", ts, ts}, ts},
        {"ShowLiveReplay", {"show", "--page", "100", "--driver", replay, "-o", replay}, replay},
        {"ExportIntoTheFolderOfItsInput", {"export", "-o", (dir.path() / "site").string(), inside}, inside},
        {"Modulate", {"modulate", "-o", replay, replay}, replay},
        {"Capture", {"capture", "--driver", replay, "--packets", "3", "-o", replay}, replay},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadFile(c.file);
        testing::ToolSetup setup;
        int in = -1;
        if (c.fromStandardInput) {
            in = ::open(c.file.c_str(), O_RDONLY | O_CLOEXEC);
            setup.in = in;
        }
        testing::ToolProcess child(c.args, setup);
        if (in >= 0)
            ::close(in);
        const std::optional<int> status = child.Wait(30s);
        ASSERT_TRUE(status) << "no end within 30 s";
        EXPECT_EQ(testing::ExitCode(*status), 2) << testing::DescribeStatus(*status) << child.Err();
        EXPECT_TRUE(Contains(child.Err(), "is the input") || Contains(child.Err(), "is the file that driver"))
            << child.Err();
        EXPECT_EQ(child.Out(), "");
        EXPECT_TRUE(ReadFile(c.file) == before) << "the input changed";
    }
    for (const auto &entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(Contains(entry.path().filename().string(), ".quorvia-")) << entry.path();
}

// Fails if a command that cannot read from a terminal waits on one, or suggests an option the
// command refuses (streams takes no --driver).
TEST(Preflight, StandardInputFromATerminalIsRefused)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    struct Case {
        std::vector<std::string> args;
        bool suggestsDriver;
    };
    for (const Case &c : {Case{{"streams"}, false}, Case{{"pages"}, true}, Case{{"subtitles"}, true},
                          Case{{"show", "--page", "100"}, true}}) {
        SCOPED_TRACE(c.args[0]);
        testing::ToolSetup setup;
        setup.in = terminal;
        testing::ToolProcess child(c.args, setup);
        const std::optional<int> status = child.Wait(20s);
        ASSERT_TRUE(status) << "waited on the terminal";
        EXPECT_EQ(testing::ExitCode(*status), 2) << testing::DescribeStatus(*status);
        EXPECT_TRUE(Contains(child.Err(), c.args[0] + ": standard input is a terminal")) << child.Err();
        EXPECT_EQ(Contains(child.Err(), "--driver"), c.suggestsDriver) << child.Err();
    }
    ::close(terminal);
    ::close(master);
}

} // namespace
} // namespace quorvia
