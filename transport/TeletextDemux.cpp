// Teletext out of an MPEG transport stream: the packets of the DVB Teletext streams, with
// their line, field and presentation time.
#include "transport/TeletextDemux.h"

namespace quorvia::transport {

class TeletextDemux::Impl final : public PacketSink {
public:
    explicit Impl(Event<const TeletextUnit &> &onPacket) : onPacket_(onPacket), reader_(*this) {}

    void Packet(const std::uint8_t *, std::uint64_t) override { ++stats_.tsPackets; }

    Event<const TeletextUnit &> &onPacket_;
    PacketReader reader_;
    std::vector<TeletextStream> streams_;
    TransportStats stats_;
    Selection selection_ = Selection::Pending;
};

TeletextDemux::TeletextDemux() : impl_(std::make_unique<Impl>(OnPacket)) {}
TeletextDemux::~TeletextDemux() = default;

void TeletextDemux::SelectPid(std::uint16_t) {}
void TeletextDemux::SelectLanguage(std::string) {}
void TeletextDemux::SelectAll() { impl_->selection_ = Selection::All; }
void TeletextDemux::Push(std::string_view bytes) { impl_->reader_.Push(bytes); }
void TeletextDemux::Finish() { impl_->reader_.Finish(); }
const std::vector<TeletextStream> &TeletextDemux::Streams() const { return impl_->streams_; }
const TeletextStream *TeletextDemux::Selected() const { return nullptr; }
Selection TeletextDemux::SelectionState() const { return impl_->selection_; }
int TeletextDemux::PacketSize() const { return impl_->reader_.RecordSize(); }
const TransportStats &TeletextDemux::Stats() const { return impl_->stats_; }

} // namespace quorvia::transport
