// Fuzz target: arbitrary packets of any length through a decoder with options from the input.
#include "teletext/Teletext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quorvia;

// A broken promise of the decoder's events is a finding, like a crash.
void Check(bool holds)
{
    if (!holds)
        std::abort();
}

// Input: byte 0 selects options and handlers, byte 1 is ErrorChar, then packets, each a
// length byte and its bytes. Length bytes below 192 mean a whole 42-byte packet, the rest
// give 0 to 63 bytes, so most packets are decodable and odd lengths still come often.
struct Input {
    const std::uint8_t *data;
    std::size_t size;

    bool Next(std::string_view &packet)
    {
        if (size == 0)
            return false;
        const std::uint8_t code = *data++;
        --size;
        std::size_t length = code < 192 ? 42 : code - 192U;
        if (length > size)
            length = size;
        packet = std::string_view(reinterpret_cast<const char *>(data), length);
        data += length;
        size -= length;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t options = data[0];
    Pages.fill(TPageRecord{});
    TTeletext decoder(nullptr);
    decoder.SetColorCodes((options & 1) != 0);
    decoder.SetCustomDecode((options & 2) != 0);
    decoder.SetErrorChar(static_cast<char>(data[1]));

    bool nested = false;
    std::string_view last;
    if (options & 4)
        decoder.OnPageAvailable = [&](TObject *sender, std::int32_t number, std::int32_t, const TStrings &lines) {
            Check(sender == &decoder && number >= 0 && number <= 0x7FF && (number & 0xFF) != 0xFF);
            Check(lines.size() == 25);
            for (const std::string &line : lines)
                Check(line.size() == 40);
            // Decode from inside a report once, as a handler may.
            if ((options & 64) && !nested) {
                nested = true;
                decoder.Decode(last);
                nested = false;
            }
        };
    if (options & 8)
        decoder.OnPageHeader = [&](TObject *sender, std::string packet, bool, bool, bool, bool, bool, bool, bool,
                                   bool) { Check(sender == &decoder && packet.size() == 40); };
    if (options & 16)
        decoder.OnError = [&](TObject *sender, std::string message) {
            Check(sender == &decoder && !message.empty());
            // A handler may change the options between two bytes of a row.
            if (options & 128)
                decoder.SetColorCodes(!decoder.ColorCodes());
        };
    if (options & 32)
        decoder.OnCustomDecode = [&](TObject *sender, std::int32_t magazine, std::int32_t row, std::string packet) {
            Check(sender == &decoder && magazine >= 0 && magazine <= 7 && row >= 26 && row <= 31 &&
                  packet.size() == 42);
        };

    Input input{data + 2, size - 2};
    for (std::string_view packet; input.Next(packet);) {
        decoder.Decode(packet);
        last = packet;
    }
    // The same bytes once more as a T42 stream.
    const std::string_view stream(reinterpret_cast<const char *>(data + 2), size - 2);
    Check(decoder.DecodeStream(stream) == stream.size() % 42);
    return 0;
}
