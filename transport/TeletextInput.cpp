// One Teletext input: T42 or transport stream, one stream chosen, one clock.
#include "transport/TeletextInput.h"

#include "codec/TeletextCodec.h"
#include "transport/PacketReader.h"

#include <algorithm>

namespace quorvia::transport {

namespace {

constexpr std::size_t kPacket = codec::kPacketSize;

std::uint64_t FieldOf(std::int64_t time)
{
    return time == kNoPlaceTime || time < 0 ? 0 : static_cast<std::uint64_t>(time / kFieldMicroseconds);
}

} // namespace

TeletextInput::TeletextInput(StreamChoice choice, PlacedPackets handler)
    : choice_(std::move(choice)), handler_(std::move(handler))
{
}

TeletextInput::~TeletextInput() = default;

InputKind TeletextInput::KindOf(std::string_view head)
{
    return LooksLikeTransportStream(head) ? InputKind::Transport : InputKind::T42;
}

void TeletextInput::SetKind(InputKind kind)
{
    if (!kind_)
        Start(kind);
}

void TeletextInput::Start(InputKind kind)
{
    kind_ = kind;
    if (kind != InputKind::Transport)
        return;
    demux_.emplace();
    if (choice_.all)
        demux_->SelectAll();
    else if (choice_.pid)
        demux_->SelectPid(*choice_.pid);
    else if (!choice_.language.empty())
        demux_->SelectLanguage(choice_.language);
    demux_->OnPacket = [this](const TeletextUnit &unit) { Add(unit); };
}

bool TeletextInput::Push(std::string_view bytes)
{
    if (stopped_ || bytes.empty())
        return !stopped_;
    if (!kind_) {
        head_.append(bytes);
        if (head_.size() < kSniffBytes)
            return true;
        Start(KindOf(std::string_view(head_).substr(0, kSniffBytes)));
        const std::string head = std::move(head_);
        head_.clear();
        return Push(head);
    }
    if (*kind_ == InputKind::T42)
        return FeedT42(bytes);
    demux_->Push(bytes);
    return Hand();
}

bool TeletextInput::Finish(InputEnd end)
{
    if (!kind_) {
        Start(KindOf(std::string_view(head_).substr(0, kSniffBytes)));
        const std::string head = std::move(head_);
        head_.clear();
        Push(head);
    }
    if (stopped_ || *kind_ == InputKind::T42)
        return !stopped_;
    demux_->Finish(end);
    return Hand();
}

bool TeletextInput::RuledOut() const
{
    if (!kind_)
        return false;
    if (*kind_ == InputKind::T42)
        return choice_.Given();
    const Selection state = demux_->SelectionState();
    return state == Selection::NotTeletext || state == Selection::NoLanguage;
}

PacketPlace TeletextInput::T42Place(std::uint64_t packet) const
{
    const std::uint64_t field = packet / kT42PacketsPerField;
    return {packet, field, static_cast<std::int64_t>(field) * kFieldMicroseconds, 0, true};
}

PacketPlace TeletextInput::End() const
{
    if (!kind_ || *kind_ == InputKind::T42)
        return T42Place(packets_);
    return {packets_, FieldOf(lastTime_) + 1, lastTime_ == kNoPlaceTime ? lastTime_ : lastTime_ + kFieldMicroseconds,
            0, true};
}

bool TeletextInput::FeedT42(std::string_view bytes)
{
    if (!partial_.empty()) {
        const std::size_t take = std::min(kPacket - partial_.size(), bytes.size());
        partial_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (partial_.size() < kPacket)
            return true;
        places_.assign(1, T42Place(packets_++));
        stopped_ = !handler_(partial_, places_);
        partial_.clear();
        if (stopped_)
            return false;
    }
    const std::size_t whole = bytes.size() / kPacket;
    places_.clear();
    for (std::size_t i = 0; i < whole; ++i)
        places_.push_back(T42Place(packets_++));
    if (whole != 0)
        stopped_ = !handler_(bytes.substr(0, whole * kPacket), places_);
    partial_.assign(bytes.substr(whole * kPacket));
    return !stopped_;
}

void TeletextInput::Add(const TeletextUnit &unit)
{
    if (const std::optional<std::int64_t> time = clock_.Time(unit))
        lastTime_ = *time;
    const std::size_t at = pending_.size();
    pending_.append(unit.packet, 0, kPacket);
    pending_.resize(at + kPacket, '\0'); // a short unit is padded, never shifts the next
    places_.push_back({packets_++, FieldOf(lastTime_), lastTime_, unit.line, unit.firstField});
}

bool TeletextInput::Hand()
{
    if (places_.empty())
        return true;
    stopped_ = !handler_(pending_, places_);
    pending_.clear();
    places_.clear();
    return !stopped_;
}

} // namespace quorvia::transport
