// Names of the cases of parameterised tests. GoogleTest takes only letters, digits and '_' in a
// name, and ctest lists every case by it: a case is named after what it tests, never after the
// bytes of its parameter.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace quorvia::testing_support {

// `text` as part of a test name: letters and digits kept, every other run of characters one '_',
// none at either end; "Empty" when nothing is left.
inline std::string NamePart(std::string_view text)
{
    std::string name;
    bool gap = false;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            if (gap && !name.empty())
                name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? std::string("Empty") : name;
}

// `prefix` and `value` in upper-case hexadecimal with at least `digits` digits: "Page1FF".
inline std::string HexName(std::string_view prefix, unsigned value, int digits = 2)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%0*X", digits, value);
    return std::string(prefix) + hex;
}

} // namespace quorvia::testing_support
