// Hex formatter component.
#include "app/BinaryStuff.h"

namespace quorvia {

TBinaryStuff::TBinaryStuff(TComponent *owner) : TComponent(owner) {}

std::string TBinaryStuff::StrToHex(const std::string &Data) const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(Data.size() * 2);
    for (const char c : Data) {
        // Through unsigned char: bytes from 0x80 must not sign-extend.
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

} // namespace quorvia
