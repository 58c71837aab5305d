// The TTI loader on any text: it returns pages or throws TtiError, nothing else; every row it
// returns fits 40 columns and every page number is one a header can carry.
#include "driver/TtiLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        for (const quorvia::tti::Page &page : quorvia::tti::ParseTti(text, "fuzz.tti")) {
            if (page.magazine < 1 || page.magazine > 8 || page.number > 0xFF || page.subpages.empty())
                std::abort();
            for (const quorvia::tti::Subpage &subpage : page.subpages)
                for (const auto &row : subpage.rows)
                    if (row && row->size() > 40)
                        std::abort();
        }
    } catch (const quorvia::tti::TtiError &) {
    }
    return 0;
}
