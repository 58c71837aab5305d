// Built-in emulated capture card.
#include "driver/EmulatedCard.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace quorvia {

EmulatedCard::EmulatedCard(TeletextService::Clock clock) : service_(std::move(clock)) {}

bool EmulatedCard::Claims(std::string_view path)
{
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::ranges::equal(base, kFileName, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

DriverProbe EmulatedCard::Probe(std::string_view path)
{
    DriverProbe probe;
    probe.claimed = Claims(path);
    if (probe.claimed)
        probe.driver = std::make_unique<EmulatedCard>();
    return probe;
}

std::string EmulatedCard::NextPacket() { return service_.NextPacket(); }

} // namespace quorvia
