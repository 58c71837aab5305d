// Hex formatter component: turns a byte string into readable hexadecimal text.
#pragma once

#include "platform/Component.h"

#include <string>

namespace quorvia {

class TBinaryStuff : public TComponent {
public:
    explicit TBinaryStuff(TComponent *owner);

    // Two upper-case hex digits per byte, high nibble first, zero bytes included, nothing
    // between them: the result is exactly twice as long as `Data`. Any thread; keeps no state.
    std::string StrToHex(const std::string &Data) const;
};

} // namespace quorvia
