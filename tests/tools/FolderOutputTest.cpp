// Files written into a folder: never through a link or into anything but a new regular file.
#include "tools/FolderOutput.h"

#include "ServiceCommandFixtures.h"
#include "tests/tools/ToolProcess.h"

#include <sys/stat.h>

namespace quorvia {
namespace {

using namespace service_test;
using namespace std::chrono_literals;

// Fails if a link planted in the folder under a name the command writes leads the writing
// elsewhere (an existing file overwritten, a dangling link's target created), if a FIFO
// under such a name blocks the command, or if any of them is left in place of the file.
TEST(FolderOutput, ExportReplacesPlantedLinksAndFifosWithoutFollowingThem)
{
    const TempDir dir;
    const std::string input = dir.Write("small.t42", SmallService());
    const std::string precious = dir.Write("bashrc", "keep me");
    const fs::path site = dir.path() / "site";
    fs::create_directories(site);
    fs::create_symlink(precious, site / "100-0000.html");
    fs::create_symlink(dir.path() / "created-elsewhere", site / "101-0001.html");
    ASSERT_EQ(::mkfifo((site / "index.html").c_str(), 0600), 0);

    testing::ToolProcess child({"export", "-o", site.string(), input});
    const std::optional<int> status = child.Wait(30s);
    ASSERT_TRUE(status) << "export blocked: " << child.Err();
    EXPECT_EQ(testing::ExitCode(*status), 0) << testing::DescribeStatus(*status) << child.Err();

    EXPECT_EQ(ReadFile(precious), "keep me");
    EXPECT_FALSE(fs::exists(dir.path() / "created-elsewhere"));
    for (const char *name : {"100-0000.html", "101-0001.html", "index.html"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(site / name)));
        EXPECT_TRUE(ReadFile(site / name).starts_with("<!DOCTYPE html>"));
    }
    for (const auto &entry : fs::directory_iterator(site))
        EXPECT_FALSE(Contains(entry.path().filename().string(), ".quorvia-")) << entry.path();
}

// Fails if the folder the user names through a link is not the one written (as cp and tar
// follow it), or if its link is replaced.
TEST(FolderOutput, AFolderNamedThroughALinkIsFollowed)
{
    const TempDir dir;
    const std::string input = dir.Write("small.t42", SmallService());
    fs::create_directories(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "site");
    testing::ToolProcess child({"export", "--format", "text", "-o", (dir.path() / "site").string(), input});
    const std::optional<int> status = child.Wait(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(testing::ExitCode(*status), 0) << child.Err();
    EXPECT_TRUE(fs::is_symlink(dir.path() / "site"));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "real" / "100-0000.txt"));
}

// Fails if the folder is created before the input is known to be readable, or a folder that
// cannot be created is not refused before reading.
TEST(FolderOutput, CheckCreatesNothing)
{
    const TempDir dir;
    std::ostringstream err;
    EXPECT_TRUE(FolderOutput::Check("export", (dir.path() / "a" / "b").string(), err));
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
    const std::string plain = dir.Write("plain", "x");
    EXPECT_FALSE(FolderOutput::Check("export", plain + "/sub", err));
    EXPECT_EQ(err.str(), "export: cannot create the folder '" + plain + "/sub': Not a directory\n");
}

} // namespace
} // namespace quorvia
