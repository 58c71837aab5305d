// Tests of the `quorvia` dispatcher.
#include "tools/QuorviaCommands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvia {
namespace {

struct Run {
    std::vector<std::string> args;
    int status;
    const char *out;
    const char *err;
};

class Dispatch : public ::testing::TestWithParam<Run> {};

// Fails if the dispatcher misroutes a subcommand, hides the list, or accepts nonsense.
TEST_P(Dispatch, RoutesOrExplains)
{
    std::ostringstream out, err;
    EXPECT_EQ(RunQuorvia(GetParam().args, out, err), GetParam().status);
    EXPECT_NE(out.str().find(GetParam().out), std::string::npos) << out.str();
    EXPECT_NE(err.str().find(GetParam().err), std::string::npos) << err.str();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(Run{{"--help"}, 0, "  capture ", ""}, Run{{"--help"}, 0, "  decode ", ""},
                      Run{{}, 2, "", "usage: quorvia <command>"},
                      Run{{"record"}, 2, "", "unknown command 'record'"},
                      Run{{"capture", "--help"}, 0, "usage: quorvia capture", ""},
                      Run{{"capture", "--bogus"}, 2, "", "unknown option '--bogus'"}));

} // namespace
} // namespace quorvia
