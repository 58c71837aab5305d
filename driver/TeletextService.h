// A generated Teletext service: the packet stream that the emulated card broadcasts.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvia {

// Pages are sent one after another in magazine-serial order (C11 set), each as its header
// and its display rows, cycling through 92 pages:
//   100 index of the service   101-112, 114-119 news stories   113 news in brief (3 subpages)
//   200 sport index            201-208, 210-214 stories        209 results (2 subpages)
//   300 weather, 301-306 regions                               307 outlook (4 subpages)
//   400 TV guide, 401-408 channels today, 410-417 tomorrow
//   500 markets (prices move on every pass), 501-509 business stories
//   600 entertainment, 601-609     700 travel, 701-709
//   800 service information        888 subtitles (C4, C6 and C7 set; a new caption each pass)
// Rotating subpages carry subcodes 0001, 0002, ... and the erase flag (C4); the other pages
// subcode 0000. Display rows use colour, background, box and double-height control codes.
// The header's 32 characters read "QUORVIA P100 Sun 13 Dec" then the clock, HH:MM:SS local
// time, taken when the header is built. One cycle is about 1450 packets, so at 600 packets a
// second the index comes round every 2.4 seconds.
class TeletextService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `clock` gives the time shown in headers; the system clock when empty.
    explicit TeletextService(Clock clock = {});

    // The next packet of the broadcast, 42 bytes.
    std::string NextPacket();
    // The next `count` packets, in broadcast order.
    std::vector<std::string> NextPackets(std::size_t count);

    // The 32 header characters (columns 8 to 39) for `pageLabel` (e.g. "100") at `when`.
    static std::string HeaderText(std::string_view pageLabel, std::chrono::system_clock::time_point when);

    static constexpr std::string_view kServiceName = "QUORVIA";

private:
    struct Page {
        int magazine = 1;    // 1 to 8
        unsigned number = 0; // tens and units, 0x00 to 0x99
        unsigned subpages = 0; // 0: a single page; else rotating subpages 1..subpages
        bool subtitle = false;
        // Rows 1, 2, ... for the page's `visit`-th transmission (from 0); an empty string
        // leaves that row out.
        std::function<std::vector<std::string>(unsigned visit)> rows;
        unsigned visits = 0;
    };

    void QueueNextPage();

    Clock clock_;
    std::vector<Page> pages_;
    std::size_t next_page_ = 0;
    std::deque<std::string> queue_;
};

} // namespace quorvia
