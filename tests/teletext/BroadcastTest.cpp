// Real broadcasts through the decoder: no crash, pages come out, text is readable.
#include "teletext/Teletext.h"

#include "tests/teletext/TeletextRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace quorvia {
namespace {

namespace fs = std::filesystem;
using testing::TeletextRecorder;

const fs::path kT42 = fs::path(QUORVIA_SHARED_DATA) / "t42";

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fails if a real stream crashes the decoder, yields no page, or yields a malformed one.
TEST(Broadcasts, EveryFileDecodesIntoPages)
{
    if (!fs::is_directory(kT42))
        GTEST_SKIP() << "no broadcast samples at " << kT42;
    int files = 0;
    for (const auto &entry : fs::directory_iterator(kT42)) {
        if (entry.path().extension() != ".t42")
            continue;
        ++files;
        Pages.fill(TPageRecord{});
        TTeletext decoder(nullptr);
        decoder.SetCustomDecode(true);
        TeletextRecorder got;
        got.Attach(decoder);
        const std::string stream = ReadFile(entry.path());
        for (std::size_t at = 0; at + 42 <= stream.size(); at += 42)
            decoder.Decode(std::string_view(stream).substr(at, 42));
        EXPECT_GT(got.pages.size(), 0U) << entry.path();
        // The samples are nearly clean (the Arte fragment has one bad byte): a flood of
        // messages would mean the parity test is wrong.
        EXPECT_LE(got.errors.size(), stream.size() / 42 / 1000) << entry.path();
        for (const auto &page : got.pages) {
            ASSERT_EQ(page.lines.size(), 25U);
            EXPECT_GE(page.number, 0);
            EXPECT_LE(page.number, 0x7FF);
            for (const std::string &line : page.lines)
                for (const char byte : line)
                    ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << entry.path() << " page " << std::hex << page.number;
        }
    }
    if (files == 0)
        GTEST_SKIP() << "no .t42 file in " << kT42;
}

// Fails if Ceefax page 100 does not come out with its header text readable.
TEST(Broadcasts, CeefaxPage100HeaderIsReadable)
{
    const fs::path file = kT42 / "uk-bbc1-ceefax-1994-02-18-squashed.t42";
    if (!fs::exists(file))
        GTEST_SKIP() << "missing " << file;
    Pages.fill(TPageRecord{});
    TTeletext decoder(nullptr);
    TeletextRecorder got;
    got.Attach(decoder);
    const std::string stream = ReadFile(file);
    for (std::size_t at = 0; at + 42 <= stream.size(); at += 42)
        decoder.Decode(std::string_view(stream).substr(at, 42));

    const TeletextRecorder::Page *page100 = nullptr;
    std::map<int, int> perMagazine;
    for (const auto &page : got.pages) {
        ++perMagazine[page.number >> 8];
        if (page.number == 0x100 && page100 == nullptr)
            page100 = &page;
    }
    ASSERT_NE(page100, nullptr) << "page 100 never reported";
    EXPECT_EQ(page100->lines[0].substr(8, 10), "CEEFAX 100");
    EXPECT_GT(perMagazine[0], 0) << "magazine 8 pages are reported too";
}

} // namespace
} // namespace quorvia
