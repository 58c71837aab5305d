// Cuts a byte stream into transport packets: finds the packet size and sync, regains it after
// garbage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvia::transport {

constexpr std::uint8_t kSyncByte = 0x47;
constexpr std::size_t kTsPacketSize = 188;

// True when `head`, the first bytes of an input, looks like a transport stream: sync bytes
// 0x47 every 188 bytes (or every 192 after a 4-byte prefix, or every 204), from the first
// packet or from a packet that starts within it. Needs at least one whole packet; decides by
// content only, never by a name.
bool LooksLikeTransportStream(std::string_view head);

// Receives each whole 188-byte packet (sync byte first) and the input offset of its record
// (its prefix included).
class PacketSink {
public:
    virtual void Packet(const std::uint8_t *packet, std::uint64_t offset) = 0;

protected:
    ~PacketSink() = default;
};

// Sync counters of a PacketReader.
struct SyncStats {
    std::uint64_t packets = 0;
    std::uint64_t syncLosses = 0;
    std::uint64_t bytesSkipped = 0;
};

// Packet size and sync are found by a run of kSyncRun sync bytes at a fixed period (188, 192
// with the sync byte after a 4-byte prefix, or 204); the first such run wins, and at equal
// starts the shorter period. A record that does not start with a sync byte loses sync: the
// search starts again at that record. Any split of the input gives the same packets.
class PacketReader {
public:
    static constexpr int kSyncRun = 5;

    explicit PacketReader(PacketSink &sink) : sink_(sink) {}

    void Push(std::string_view bytes);
    // End of input: a tail too short for a whole run is searched for a shorter one (every sync
    // byte it holds in place, at least one whole packet); a partial last record is skipped.
    void Finish();
    // The reading was stopped before the input's end: bytes held for a partial record or a
    // search are dropped without counting them as skipped.
    void Stop();

    // 188, 192 or 204 once in sync; 0 before.
    int RecordSize() const { return static_cast<int>(record_); }
    const SyncStats &Stats() const { return stats_; }

private:
    std::string_view FeedSynced(std::string_view bytes);
    bool Acquire(bool atEnd);

    PacketSink &sink_;
    std::size_t record_ = 0;     // record size while in sync, else 0
    std::size_t syncOffset_ = 0; // where the sync byte sits in a record
    std::uint64_t position_ = 0; // input offset of the first byte not yet read or skipped
    std::string buffer_;         // unread bytes from position_: a partial record, or a search
    std::string scratch_;
    SyncStats stats_;
};

} // namespace quorvia::transport
