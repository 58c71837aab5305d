// Generated Teletext service.
#include "driver/TeletextService.h"

#include "driver/TeletextEncoder.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

namespace quorvia {

namespace {

// Spacing attributes of the Teletext character set.
constexpr char kRed = '\x01', kGreen = '\x02', kYellow = '\x03', kBlue = '\x04', kMagenta = '\x05', kCyan = '\x06',
               kWhite = '\x07', kEndBox = '\x0A', kStartBox = '\x0B', kDoubleHeight = '\x0D',
               kNewBackground = '\x1D';

std::string C(char code) { return std::string(1, code); }

// A banner across row 1: `background` behind `colour` text.
std::string Banner(char background, char colour, std::string_view title)
{
    return C(background) + C(kNewBackground) + C(colour) + C(kDoubleHeight) + std::string(title);
}

// Deterministic variety: the same page and visit always give the same text.
unsigned Mix(unsigned a, unsigned b)
{
    unsigned x = a * 2654435761U ^ (b + 0x9E3779B9U);
    x ^= x >> 15;
    x *= 2246822519U;
    x ^= x >> 13;
    return x;
}

template <std::size_t N>
std::string_view Pick(const std::array<std::string_view, N> &table, unsigned seed)
{
    return table[seed % N];
}

// Splits `text` into rows of at most `width` characters at spaces.
std::vector<std::string> Wrap(std::string_view text, std::size_t width)
{
    std::vector<std::string> lines;
    std::string line;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty())
            line += ' ';
        line += word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

constexpr std::array<std::string_view, 12> kSubjects = {
    "Council", "Ministers", "Rail operators", "Scientists", "Farmers", "The harbour board",
    "Teachers", "City traders", "Engineers", "Health officials", "The weather service", "Local firms"};
constexpr std::array<std::string_view, 8> kActions = {
    "agree new plan for", "warn over", "welcome report on", "call for review of",
    "unveil budget for", "delay decision on", "celebrate record", "launch inquiry into"};
constexpr std::array<std::string_view, 10> kTopics = {
    "river crossing", "winter timetable", "coastal defences", "school meals", "broadband rollout",
    "market hall", "bus fares", "wind farm", "town centre", "harvest"};
constexpr std::array<std::string_view, 8> kSentences = {
    "The proposals were published this morning after months of talks.",
    "A spokesperson said the details would be set out in the coming weeks.",
    "Critics say the cost has risen sharply since the plans were first drawn up.",
    "Supporters argue the change is long overdue and will benefit the whole region.",
    "A public meeting is due to be held at the town hall next Tuesday evening.",
    "Figures released today show a steady improvement over the past year.",
    "Residents have been invited to send their views before the end of the month.",
    "The final decision is expected to be taken before the spring."};
constexpr std::array<std::string_view, 10> kTeams = {
    "Ashford", "Bramley", "Castleton", "Dunmore", "Eastwick", "Fairhaven", "Glenford", "Hillbury",
    "Kingsmere", "Longridge"};
constexpr std::array<std::string_view, 6> kRegions = {
    "North", "Midlands", "East", "South West", "Wales", "Scotland"};
constexpr std::array<std::string_view, 6> kSkies = {
    "Sunny spells", "Cloudy, light rain", "Showers, some heavy", "Bright and breezy", "Fog clearing slowly",
    "Dry with clear spells"};
constexpr std::array<std::string_view, 8> kChannels = {
    "Channel One", "Channel Two", "Regional", "Arts", "Learning", "Film", "Music", "Parliament"};
constexpr std::array<std::string_view, 12> kProgrammes = {
    "Breakfast News", "Gardeners' Diary", "Quiz Hour", "The Archive", "Local News", "Film: The Long Road",
    "Nature Watch", "Late Review", "Match Highlights", "Cookery School", "Weather", "Documentary"};
constexpr std::array<std::string_view, 6> kShares = {"Amberline", "Brightwater", "Coldharbour",
                                                     "Delta Mills", "Everton Gas", "Foxglove"};
constexpr std::array<std::string_view, 6> kRoutes = {"M1 junction 14", "A38 near Bodmin", "Severn Bridge",
                                                     "Coast line trains", "Ferry to the isles", "Airport road"};
constexpr std::array<std::string_view, 8> kCaptions = {
    "Where have you been all this time?", "I waited at the station for hours.",
    "The last train left before midnight.", "Then we'll walk. It isn't far.",
    "Have you seen the weather tonight?", "Nobody goes out in a storm like this.",
    "Listen... can you hear that?", "It's only the wind in the chimney."};

std::string Format(const char *format, auto... args)
{
    std::array<char, 128> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, args...);
    return buffer.data();
}

std::vector<std::string> StoryPage(char background, char colour, std::string_view section, unsigned seed,
                                   std::string_view footer)
{
    std::vector<std::string> rows(23);
    rows[0] = Banner(background, colour, section);
    const std::string headline = std::string(Pick(kSubjects, seed)) + " " + std::string(Pick(kActions, seed >> 4)) +
                                 " " + std::string(Pick(kTopics, seed >> 8));
    std::size_t row = 3;
    for (const std::string &line : Wrap(headline, 38))
        if (row <= 5) {
            rows[row - 1] = C(kYellow) + line;
            ++row;
        }
    std::string body;
    for (unsigned k = 0; k < 7; ++k)
        body += std::string(Pick(kSentences, Mix(seed, k))) + " ";
    row = 7;
    for (const std::string &line : Wrap(body, 39))
        if (row <= 20) {
            rows[row - 1] = C(kWhite) + line;
            ++row;
        }
    rows[22] = C(kCyan) + std::string(footer);
    return rows;
}

std::vector<std::string> IndexPage()
{
    struct Entry {
        const char *title;
        const char *page;
    };
    static constexpr std::array<Entry, 12> kEntries = {{{"News headlines", "101"},
                                                         {"News in brief", "113"},
                                                         {"Sport", "200"},
                                                         {"Football results", "209"},
                                                         {"Weather", "300"},
                                                         {"Weather outlook", "307"},
                                                         {"TV guide", "400"},
                                                         {"Markets", "500"},
                                                         {"Entertainment", "600"},
                                                         {"Travel", "700"},
                                                         {"Service information", "800"},
                                                         {"Subtitles", "888"}}};
    std::vector<std::string> rows(24);
    rows[0] = Banner(kBlue, kYellow, " QUORVIA TEXT");
    rows[2] = C(kCyan) + " The emulated Teletext service";
    std::size_t row = 5;
    for (const Entry &entry : kEntries) {
        rows[row - 1] = Format("%c %-30s%c%s", kWhite, entry.title, kYellow, entry.page);
        ++row;
    }
    rows[22] = C(kRed) + "News" + C(kGreen) + "Sport" + C(kYellow) + "Weather" + C(kCyan) + "TV guide";
    rows[23] = C(kBlue) + C(kNewBackground) + C(kWhite) + "Emulated card: no aerial needed";
    return rows;
}

std::vector<std::string> ResultsPage(unsigned subpage)
{
    std::vector<std::string> rows(22);
    rows[0] = Banner(kGreen, kBlue, Format(" FOOTBALL RESULTS %u/2", subpage));
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned seed = Mix(209 + subpage, k);
        rows[3 + 2 * k] = Format("%c%-14s%c%u%c%-14s%c%u", kWhite, std::string(Pick(kTeams, seed)).c_str(), kYellow,
                                 seed % 5, kWhite, std::string(Pick(kTeams, seed >> 5)).c_str(), kYellow,
                                 (seed >> 9) % 4);
    }
    rows[21] = C(kCyan) + "More sport 200";
    return rows;
}

} // namespace

TeletextService::TeletextService(Clock clock) : clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return std::chrono::system_clock::now(); };

    auto add = [this](int magazine, unsigned number, unsigned subpages,
                      std::function<std::vector<std::string>(unsigned)> rows) {
        pages_.push_back(Page{magazine, number, subpages, false, std::move(rows), 0});
    };
    // Story pages count in decimal; the page byte holds the tens and units digits.
    auto stories = [&](int magazine, unsigned first, unsigned last, char background, char colour,
                       std::string_view section, std::string_view footer) {
        for (unsigned n = first; n <= last; ++n) {
            const unsigned number = n / 10 * 16 + n % 10;
            add(magazine, number, 0, [=, section = std::string(section), footer = std::string(footer)](unsigned) {
                return StoryPage(background, colour, section, Mix(static_cast<unsigned>(magazine) * 100 + n, 7),
                                 footer);
            });
        }
    };

    add(1, 0x00, 0, [](unsigned) { return IndexPage(); });
    stories(1, 1, 12, kRed, kWhite, " NEWS", "More news 114-119  Index 100");
    add(1, 0x13, 3, [](unsigned visit) {
        const unsigned subpage = visit % 3 + 1;
        std::vector<std::string> rows(22);
        rows[0] = Banner(kRed, kWhite, Format(" NEWS IN BRIEF  %u/3", subpage));
        std::size_t row = 4;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned seed = Mix(113 * subpage, k);
            const std::string item = std::string(Pick(kSubjects, seed)) + " " +
                                     std::string(Pick(kActions, seed >> 4)) + " " +
                                     std::string(Pick(kTopics, seed >> 8)) + ".";
            for (const std::string &line : Wrap(item, 37))
                if (row <= 21)
                    rows[row++ - 1] = C(k % 2 ? kCyan : kWhite) + line;
            ++row;
        }
        rows[21] = C(kYellow) + "News index 101";
        return rows;
    });
    stories(1, 14, 19, kRed, kWhite, " NEWS", "Headlines 101  Index 100");

    add(2, 0x00, 0, [](unsigned) {
        std::vector<std::string> rows(23);
        rows[0] = Banner(kGreen, kBlue, " SPORT");
        for (unsigned k = 0; k < 8; ++k)
            rows[3 + 2 * k] = Format("%c%-30s%c%u", kWhite,
                                     (std::string(Pick(kTeams, Mix(200, k))) + " news").c_str(), kYellow, 201 + k);
        rows[19] = Format("%cMore sport 210-214", kWhite);
        rows[20] = Format("%cFootball results%c209", kWhite, kYellow);
        rows[22] = C(kCyan) + "Index 100";
        return rows;
    });
    stories(2, 1, 8, kGreen, kBlue, " SPORT", "Sport index 200");
    stories(2, 10, 14, kGreen, kBlue, " SPORT", "Sport index 200");
    add(2, 0x09, 2, [](unsigned visit) { return ResultsPage(visit % 2 + 1); });

    add(3, 0x00, 0, [](unsigned visit) {
        std::vector<std::string> rows(23);
        rows[0] = Banner(kCyan, kBlue, " WEATHER");
        for (unsigned k = 0; k < kRegions.size(); ++k) {
            const unsigned seed = Mix(300 + visit / 10, k);
            rows[3 + 2 * k] = Format("%c%-12s%c%-20s%c%2uC", kYellow, std::string(kRegions[k]).c_str(), kWhite,
                                     std::string(Pick(kSkies, seed)).c_str(), kCyan, 3 + seed % 14);
        }
        rows[18] = Format("%cRegional forecasts 301-306", kWhite);
        rows[19] = Format("%cThe week ahead     307", kWhite);
        rows[22] = C(kCyan) + "Index 100";
        return rows;
    });
    for (unsigned k = 0; k < kRegions.size(); ++k)
        add(3, 0x01 + k, 0, [k](unsigned) {
            std::vector<std::string> rows(22);
            rows[0] = Banner(kCyan, kBlue, " WEATHER: " + std::string(kRegions[k]));
            std::size_t row = 4;
            for (const char *when : {"This morning", "This afternoon", "Tonight", "Tomorrow"}) {
                const unsigned seed = Mix(301 + k, row);
                rows[row - 1] = C(kYellow) + when;
                rows[row] = Format("%c%s, %u to %uC. Wind %s %u mph.", kWhite, std::string(Pick(kSkies, seed)).c_str(),
                                   2 + seed % 6, 9 + seed % 8, seed % 2 ? "west" : "south", 5 + seed % 20);
                row += 4;
            }
            rows[21] = C(kCyan) + "Weather index 300";
            return rows;
        });
    add(3, 0x07, 4, [](unsigned visit) {
        const unsigned subpage = visit % 4 + 1;
        static constexpr std::array<std::string_view, 4> kDays = {"Monday", "Tuesday", "Wednesday", "Thursday"};
        std::vector<std::string> rows(22);
        rows[0] = Banner(kCyan, kBlue, Format(" OUTLOOK  %u/4", subpage));
        rows[3] = C(kYellow) + std::string(kDays[subpage - 1]);
        std::size_t row = 6;
        for (const std::string &line : Wrap(std::string(Pick(kSkies, Mix(307, subpage))) +
                                                " at first, then " + std::string(Pick(kSkies, Mix(308, subpage))) +
                                                " later in the day. Feeling cooler near the coast.",
                                            38))
            rows[row++ - 1] = C(kWhite) + line;
        rows[21] = C(kCyan) + "Weather index 300";
        return rows;
    });

    add(4, 0x00, 0, [](unsigned) {
        std::vector<std::string> rows(23);
        rows[0] = Banner(kMagenta, kWhite, " TV GUIDE");
        for (unsigned k = 0; k < kChannels.size(); ++k)
            rows[3 + 2 * k] = Format("%c%-30s%c%u", kWhite, std::string(kChannels[k]).c_str(), kYellow, 401 + k);
        rows[19] = Format("%cTomorrow 410-417", kWhite);
        rows[22] = C(kCyan) + "Index 100";
        return rows;
    });
    for (unsigned day = 0; day < 2; ++day)
        for (unsigned k = 0; k < kChannels.size(); ++k)
            add(4, (day ? 0x10 : 0x01) + k, 0, [day, k](unsigned) {
            std::vector<std::string> rows(22);
            rows[0] = Banner(kMagenta, kWhite, " " + std::string(kChannels[k]) + (day ? " TOMORROW" : ""));
            for (unsigned slot = 0; slot < 9; ++slot) {
                const unsigned seed = Mix(401 + k + 10 * day, slot);
                rows[3 + 2 * slot] = Format("%c%02u:%02u %c%s", kYellow, 7 + slot * 2, seed % 2 ? 30U : 0U, kWhite,
                                            std::string(Pick(kProgrammes, seed)).c_str());
            }
            rows[21] = C(kCyan) + "TV guide 400";
            return rows;
        });

    // Prices move on every pass, so successive copies of the page differ.
    add(5, 0x00, 0, [](unsigned visit) {
        std::vector<std::string> rows(22);
        rows[0] = Banner(kBlue, kYellow, " MARKETS");
        rows[3] = Format("%c%-20s%c%10s %8s", kCyan, "Share", kCyan, "Price", "Change");
        for (unsigned k = 0; k < kShares.size(); ++k) {
            const unsigned base = 100 + Mix(500, k) % 900;
            const int change = static_cast<int>(Mix(visit, k) % 41) - 20;
            rows[5 + 2 * k] = Format("%c%-20s%c%10u %c%+7d", kWhite, std::string(kShares[k]).c_str(), kWhite,
                                     base + static_cast<unsigned>(change + 20), change < 0 ? kRed : kGreen, change);
        }
        rows[19] = Format("%cCompany news 501-509", kWhite);
        rows[21] = C(kCyan) + "Index 100";
        return rows;
    });
    stories(5, 1, 9, kBlue, kYellow, " BUSINESS", "Markets 500");

    add(6, 0x00, 0, [](unsigned) {
        std::vector<std::string> rows(22);
        rows[0] = Banner(kYellow, kRed, " ENTERTAINMENT");
        for (unsigned k = 0; k < 9; ++k)
            rows[3 + 2 * k] = Format("%c%-30s%c%u", kWhite, std::string(Pick(kProgrammes, Mix(600, k))).c_str(),
                                     kYellow, 601 + k);
        rows[21] = C(kCyan) + "Index 100";
        return rows;
    });
    stories(6, 1, 9, kYellow, kRed, " ENTERTAINMENT", "Entertainment 600");

    add(7, 0x00, 0, [](unsigned visit) {
        std::vector<std::string> rows(22);
        rows[0] = Banner(kWhite, kBlue, " TRAVEL");
        for (unsigned k = 0; k < kRoutes.size(); ++k) {
            const unsigned seed = Mix(700 + visit / 20, k);
            rows[3 + 2 * k] = Format("%c%-24s%c%s", kWhite, std::string(kRoutes[k]).c_str(),
                                     seed % 3 ? kGreen : kRed, seed % 3 ? "Good service" : "Delays");
        }
        rows[17] = Format("%cDetails 701-709", kWhite);
        rows[21] = C(kCyan) + "Index 100";
        return rows;
    });
    stories(7, 1, 9, kWhite, kBlue, " TRAVEL", "Travel 700");

    add(8, 0x00, 0, [](unsigned visit) {
        std::vector<std::string> rows(20);
        rows[0] = Banner(kBlue, kWhite, " SERVICE INFORMATION");
        rows[3] = C(kWhite) + "This service is generated by the";
        rows[4] = C(kWhite) + "emulated capture card. Teletext is";
        rows[5] = C(kWhite) + "carried on lines 7-15 and 18-20 of";
        rows[6] = C(kWhite) + "the odd field, 320-328 and 331-333";
        rows[7] = C(kWhite) + "of the even field.";
        rows[10] = Format("%cThis page sent%c%u%ctimes", kCyan, kYellow, visit + 1, kCyan);
        rows[12] = Format("%cSubtitles on page%c888", kCyan, kYellow);
        rows[19] = C(kCyan) + "Index 100";
        return rows;
    });
    // Subtitles: one boxed, double-height caption on row 20, a new one on every pass.
    pages_.push_back(Page{8, 0x88, 0, true, [](unsigned visit) {
                              std::vector<std::string> rows(22);
                              const std::string caption(Pick(kCaptions, visit));
                              const std::string line = C(kDoubleHeight) + C(kStartBox) + C(kStartBox) +
                                                       C(visit % 2 ? kYellow : kWhite) + caption + C(kEndBox) +
                                                       C(kEndBox);
                              rows[19] = line;
                              return rows;
                          },
                          0});
}

std::string TeletextService::NextPacket()
{
    while (queue_.empty())
        QueueNextPage();
    std::string packet = std::move(queue_.front());
    queue_.pop_front();
    return packet;
}

std::vector<std::string> TeletextService::NextPackets(std::size_t count)
{
    std::vector<std::string> packets;
    packets.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        packets.push_back(NextPacket());
    return packets;
}

void TeletextService::QueueNextPage()
{
    Page &page = pages_[next_page_];
    next_page_ = (next_page_ + 1) % pages_.size();
    const unsigned visit = page.visits++;

    teletext_encoder::HeaderControl control;
    control.magazine_serial = true;
    unsigned subcode = 0;
    if (page.subpages > 0) {
        subcode = visit % page.subpages + 1;
        control.erase = true; // a subpage replaces the previous one whole
    }
    if (page.subtitle) {
        control.erase = true;
        control.subtitle = true;
        control.suppress_header = true;
    }
    const std::string label = Format("%d%02X", page.magazine, page.number);
    queue_.push_back(teletext_encoder::Header(page.magazine, page.number, subcode, control, HeaderText(label, clock_())));
    const std::vector<std::string> rows = page.rows(visit);
    for (std::size_t i = 0; i < rows.size() && i < 24; ++i)
        if (!rows[i].empty())
            queue_.push_back(teletext_encoder::Row(page.magazine, static_cast<int>(i + 1), rows[i]));
}


std::string TeletextService::HeaderText(std::string_view pageLabel, std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Names from our own tables: the locale's could be translated or multi-byte.
    static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text = std::string(kServiceName) + " P" + std::string(pageLabel) + " " +
                       std::string(kDays[static_cast<std::size_t>(local.tm_wday) % 7]) +
                       Format(" %02d ", local.tm_mday) +
                       std::string(kMonths[static_cast<std::size_t>(local.tm_mon) % 12]) + kYellow +
                       Format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    text.resize(32, ' ');
    return text;
}

} // namespace quorvia
