// A page number as people read and write it: magazine 1 to 8, page 00 to FF in hexadecimal
// and, where one is named, a subcode.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvia::service {

// Magazine 8 is written 8, never 0: "8A0" is magazine 8, page A0. The service model numbers
// pages 0x100..0x8FF this way; the minimal decoder (TTeletext) numbers magazine 8 as 0.
class PageNumber {
public:
    // `magazine` 1..8 (0 is taken as 8), `page` 0x00..0xFF.
    constexpr PageNumber(int magazine, int page, std::optional<std::uint16_t> subcode = std::nullopt)
        : magazine_(magazine == 0 ? 8 : magazine), page_(page), subcode_(subcode)
    {
    }

    // From the service model's number, 0x100..0x8FF.
    static constexpr PageNumber FromModel(int number, std::optional<std::uint16_t> subcode = std::nullopt)
    {
        return PageNumber((number >> 8) & 0xF, number & 0xFF, subcode);
    }
    // From the minimal decoder's number, magazine 8 as 0x0xx.
    static constexpr PageNumber FromDecoder(int number) { return PageNumber((number >> 8) & 0x7, number & 0xFF); }

    // "100", "8FF", "1a0" (three hexadecimal digits, the first 0 to 8, 0 meaning 8), optionally
    // followed by "/" and a subcode as ParseSubcode reads it ("100/0002"); nullopt otherwise.
    // Page FF (a time filler) parses: a caller that wants a page to show refuses it.
    static std::optional<PageNumber> Parse(std::string_view text);
    // One to four hexadecimal digits, 0000 to 3F7F (the highest subcode a header can carry).
    static std::optional<std::uint16_t> ParseSubcode(std::string_view text);

    int Magazine() const { return magazine_; }
    int Page() const { return page_; }
    // 0x100..0x8FF, as the service model numbers pages.
    int Number() const { return magazine_ << 8 | page_; }
    // 0x000..0x7FF, as the minimal decoder numbers pages.
    int DecoderNumber() const { return (magazine_ & 7) << 8 | page_; }
    std::optional<std::uint16_t> Subcode() const { return subcode_; }
    // Page FF of a magazine: sent to end a page, never shown.
    bool TimeFiller() const { return page_ == 0xFF; }

    // "100", "8A0"; with a subcode "100/0002".
    std::string Text() const;
    // The three characters of the page alone, without allocating (for a page's header row).
    std::array<char, 3> Digits() const
    {
        constexpr char kDigits[] = "0123456789ABCDEF";
        return {kDigits[magazine_ & 0xF], kDigits[page_ >> 4 & 0xF], kDigits[page_ & 0xF]};
    }

    auto operator<=>(const PageNumber &) const = default;

private:
    int magazine_ = 1;
    int page_ = 0;
    std::optional<std::uint16_t> subcode_;
};

// "100", "8A0": a page of the service model (0x100..0x8FF) as people read it.
std::string PageText(int number);
// "0001": a subcode as four upper-case hexadecimal digits.
std::string SubcodeText(std::uint16_t subcode);

} // namespace quorvia::service
