// Page numbers to and from text.
#include "service/PageNumber.h"

namespace quorvia::service {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr std::uint16_t kHighestSubcode = 0x3F7F;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The whole of `text` as hexadecimal; -1 for an empty text or any other character.
long HexValue(std::string_view text)
{
    if (text.empty())
        return -1;
    long value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void AppendHex(std::string &out, unsigned value, int digits)
{
    for (int d = digits - 1; d >= 0; --d)
        out += kDigits[(value >> (4 * d)) & 0xF];
}

} // namespace

std::optional<PageNumber> PageNumber::Parse(std::string_view text)
{
    const std::size_t slash = text.find('/');
    const std::string_view page = text.substr(0, slash);
    const long value = page.size() == 3 ? HexValue(page) : -1;
    if (value < 0 || value > 0x8FF)
        return std::nullopt;
    std::optional<std::uint16_t> subcode;
    if (slash != std::string_view::npos) {
        subcode = ParseSubcode(text.substr(slash + 1));
        if (!subcode)
            return std::nullopt;
    }
    return PageNumber(static_cast<int>(value >> 8), static_cast<int>(value & 0xFF), subcode);
}

std::optional<std::uint16_t> PageNumber::ParseSubcode(std::string_view text)
{
    const long value = text.size() <= 4 ? HexValue(text) : -1;
    if (value < 0 || value > kHighestSubcode)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string PageNumber::Text() const
{
    const std::array<char, 3> digits = Digits();
    std::string text(digits.begin(), digits.end());
    if (subcode_) {
        text += '/';
        AppendHex(text, *subcode_, 4);
    }
    return text;
}

std::string PageText(int number) { return PageNumber::FromModel(number).Text(); }

std::string SubcodeText(std::uint16_t subcode)
{
    std::string text;
    AppendHex(text, subcode, 4);
    return text;
}

} // namespace quorvia::service
