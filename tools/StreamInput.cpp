// A T42 or transport-stream input of the tools, told apart by content.
#include "tools/StreamInput.h"

#include "codec/TeletextCodec.h"
#include "tools/ConsoleLoop.h"
#include "transport/TeletextDemux.h"
#include "transport/UnitClock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvia {

namespace {

constexpr std::size_t kPacket = codec::kPacketSize;
// Whole T42 packets, and whole 188-byte TS packets, per read: about 129 KB.
constexpr std::size_t kReadBytes = 3072 * kPacket;
// Enough for a transport stream's sync bytes to show several times, with 192-byte packets too.
constexpr std::size_t kSniffBytes = 8 * 192;
// A T42 input has no clock: its packets are timed at the built-in card's pace.
constexpr std::uint64_t kT42PacketsPerField = 12;
using transport::kFieldMicroseconds;
using transport::PtsToMicroseconds;

std::uint64_t FieldOf(std::int64_t time)
{
    return time == service::kNoTime || time < 0 ? 0 : static_cast<std::uint64_t>(time / kFieldMicroseconds);
}

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace

std::string_view AnnouncementType(int type)
{
    switch (type) {
    case 1: return "initial";
    case 2: return "subtitle";
    case 3: return "additional information";
    case 4: return "programme schedule";
    case 5: return "hearing impaired subtitle";
    default: return "reserved";
    }
}

std::string SecondsText(std::int64_t microseconds)
{
    char text[32];
    const char *sign = microseconds < 0 ? "-" : "";
    const std::int64_t magnitude = microseconds < 0 ? -microseconds : microseconds;
    std::snprintf(text, sizeof text, "%s%lld.%03lld", sign, static_cast<long long>(magnitude / 1000000),
                  static_cast<long long>(magnitude / 1000 % 1000));
    return text;
}

std::string PidText(std::uint16_t pid)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(pid));
    return text;
}

// The chosen Teletext stream's packets, timed by the PTS of their PES packets. A PES packet
// carries the data units of one or more fields; its PTS is the time of the first, and each
// change of field parity within it starts the next field, 20 ms on.
class StreamInput::TransportFeed {
public:
    TransportFeed(const StreamChoice &choice, std::uint64_t &count) : count_(count)
    {
        if (choice.all)
            demux_.SelectAll();
        else if (choice.pid)
            demux_.SelectPid(*choice.pid);
        else if (!choice.language.empty())
            demux_.SelectLanguage(choice.language);
        demux_.OnPacket = [this](const transport::TeletextUnit &unit) { Add(unit); };
    }

    // False once `sink` asked to end the reading.
    bool Push(std::string_view bytes, const PacketHandler &sink)
    {
        demux_.Push(bytes);
        return Hand(sink);
    }

    bool Finish(const PacketHandler &sink, transport::InputEnd end)
    {
        demux_.Finish(end);
        return Hand(sink);
    }

    const transport::TeletextDemux &Demux() const { return demux_; }
    std::int64_t LastTime() const { return lastTime_; }

private:
    void Add(const transport::TeletextUnit &unit)
    {
        if (const std::optional<std::int64_t> time = clock_.Time(unit))
            lastTime_ = *time;
        // A packet before the first PTS has no time; one in a PES without PTS keeps the last.
        const std::size_t at = pending_.size();
        pending_.append(unit.packet, 0, kPacket);
        pending_.resize(at + kPacket, '\0'); // a short unit is padded, never shifts the next
        pendingWhere_.push_back({count_++, FieldOf(lastTime_), lastTime_});
    }

    bool Hand(const PacketHandler &sink)
    {
        if (pendingWhere_.empty())
            return true;
        const bool more = sink(pending_, pendingWhere_);
        pending_.clear();
        pendingWhere_.clear();
        return more;
    }

    transport::TeletextDemux demux_;
    std::uint64_t &count_; // the input's packets so far
    std::string pending_;  // packets to hand on, with their positions
    std::vector<service::PacketPosition> pendingWhere_;
    transport::UnitClock clock_;
    std::int64_t lastTime_ = service::kNoTime;
};

StreamInput::StreamInput(std::string file, StreamChoice choice, std::string_view command, std::ostream &err)
    : file_(std::move(file)), choice_(std::move(choice)), command_(command), err_(err),
      name_(file_ == "-" ? std::string("standard input") : "'" + file_ + "'")
{
}

StreamInput::~StreamInput()
{
    if (ownsFd_ && fd_ >= 0)
        ::close(fd_);
}

int StreamInput::Open(ConsoleLoop &loop)
{
    const bool standardInput = file_ == "-";
    // Both kinds are binary: nobody types them, and a silent wait looks like a hang.
    if (standardInput && ::isatty(STDIN_FILENO) == 1) {
        err_ << command_ << ": standard input is a terminal; give a T42 or TS FILE, pipe one in, or use --driver\n"
             << "Run 'quorvia " << command_ << " --help' for the options.\n";
        return 2;
    }
    fd_ = standardInput ? STDIN_FILENO : ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ownsFd_ = !standardInput && fd_ >= 0;
    if (fd_ < 0) {
        err_ << command_ << ": cannot open " << name_ << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    struct stat info {};
    regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular_ && !standardInput && S_ISDIR(info.st_mode)) {
        err_ << command_ << ": cannot read " << name_ << ": " << std::strerror(EISDIR) << "\n";
        return 2;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    if (regular_)
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    total_ = regular_ ? static_cast<std::uint64_t>(info.st_size) : 0;

    if (!Fill(loop, kSniffBytes))
        return 2;
    kind_ = transport::LooksLikeTransportStream(head_) ? InputKind::Transport : InputKind::T42;
    if (kind_ == InputKind::T42 && choice_.Given()) {
        err_ << command_ << ": " << name_ << " is a T42 stream, which has a single Teletext service: "
             << (choice_.pid ? "--pid" : "--lang") << " chooses a stream of a transport stream only\n";
        return 2;
    }
    if (kind_ == InputKind::Transport)
        transport_ = std::make_unique<TransportFeed>(choice_, packets_);
    return 0;
}

bool StreamInput::Fill(ConsoleLoop &loop, std::size_t want)
{
    const std::size_t had = head_.size();
    head_.resize(want);
    std::size_t have = had;
    while (have < want) {
        if (regular_ ? loop.Interrupted() : !loop.WaitInput(fd_))
            break;
        const ssize_t got = ::read(fd_, head_.data() + have, want - have);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            err_ << command_ << ": cannot read " << name_ << ": " << std::strerror(errno) << "\n";
            return false;
        }
        if (got == 0) {
            ended_ = true;
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    head_.resize(have);
    return true;
}

void StreamInput::FeedT42(const PacketHandler &sink, std::string_view bytes)
{
    std::vector<service::PacketPosition> where;
    const auto position = [this] {
        const std::uint64_t field = packets_ / kT42PacketsPerField;
        return service::PacketPosition{packets_++, field, static_cast<std::int64_t>(field) * kFieldMicroseconds};
    };
    if (!partial_.empty()) {
        const std::size_t take = std::min(kPacket - partial_.size(), bytes.size());
        partial_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (partial_.size() < kPacket)
            return;
        where.push_back(position());
        stopped_ = !sink(partial_, where);
        partial_.clear();
        where.clear();
        if (stopped_)
            return;
    }
    const std::size_t whole = bytes.size() / kPacket;
    where.reserve(whole);
    for (std::size_t i = 0; i < whole; ++i)
        where.push_back(position());
    if (whole != 0)
        stopped_ = !sink(bytes.substr(0, whole * kPacket), where);
    partial_.assign(bytes.substr(whole * kPacket));
}

int StreamInput::Read(ConsoleLoop &loop, const PacketHandler &sink, const ReadProgress &progress)
{
    std::uint64_t done = 0;
    const auto consume = [&](std::string_view bytes) {
        if (transport_) {
            stopped_ = !transport_->Push(bytes, sink);
            // A PID or language the tables rule out ends a pipe that might never end.
            const transport::Selection state = transport_->Demux().SelectionState();
            refused_ = state == transport::Selection::NotTeletext || state == transport::Selection::NoLanguage;
        }
        else
            FeedT42(sink, bytes);
        done += bytes.size();
        if (progress)
            progress(done, total_);
    };
    if (!head_.empty())
        consume(head_);
    head_.clear();
    head_.shrink_to_fit();

    // A pipe is waited on so that Ctrl-C gets in while it is quiet.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
    while (!ended_ && !stopped_ && !refused_) {
        if (regular_ ? loop.Interrupted() : !loop.WaitInput(fd_))
            break;
        const ssize_t got = ::read(fd_, buffer.get(), kReadBytes);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            err_ << command_ << ": cannot read " << name_ << ": " << std::strerror(errno) << "\n";
            return 2;
        }
        if (got == 0)
            break;
        consume(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    }

    if (!transport_) {
        const std::uint64_t field = packets_ / kT42PacketsPerField;
        end_ = {packets_, field, static_cast<std::int64_t>(field) * kFieldMicroseconds};
        if (partial_.empty() || loop.Interrupted() || stopped_)
            return 0;
        err_ << command_ << ": " << name_ << " ends with " << Plural(partial_.size(), "byte", "bytes")
             << " of an incomplete packet, left undecoded\n";
        return 1;
    }

    // A read stopped by the user cuts the last packet and PES short: no damage.
    if (!stopped_ && !refused_)
        transport_->Finish(sink, loop.Interrupted() ? transport::InputEnd::Stopped : transport::InputEnd::Reached);
    const std::int64_t last = transport_->LastTime();
    // The end is one field after the last packet's field.
    end_ = {packets_, FieldOf(last) + 1, last == service::kNoTime ? last : last + kFieldMicroseconds};
    const transport::TeletextDemux &demux = transport_->Demux();
    const transport::Selection state = demux.SelectionState();
    if (packets_ == 0 && state != transport::Selection::Chosen && state != transport::Selection::All &&
        !loop.Interrupted()) {
        if (state == transport::Selection::NotTeletext)
            err_ << command_ << ": " << name_ << " has no Teletext stream on PID " << PidText(*choice_.pid);
        else if (state == transport::Selection::NoLanguage)
            err_ << command_ << ": " << name_ << " has no Teletext stream in language '" << choice_.language << "'";
        else
            err_ << command_ << ": " << name_ << " is a transport stream without Teletext";
        if (demux.Streams().empty())
            err_ << (choice_.Given() ? "; it carries no Teletext at all\n" : "\n");
        else
            err_ << "; its Teletext streams:\n" << ListStreams(demux.Streams());
        return 2;
    }
    return 0;
}

const transport::TeletextStream *StreamInput::Stream() const
{
    return transport_ ? transport_->Demux().Selected() : nullptr;
}

std::span<const transport::TeletextStream> StreamInput::Streams() const
{
    if (!transport_)
        return {};
    return transport_->Demux().Streams();
}

const transport::TransportStats *StreamInput::Stats() const
{
    return transport_ ? &transport_->Demux().Stats() : nullptr;
}

std::string StreamInput::DamageText() const
{
    const transport::TransportStats *stats = Stats();
    if (stats == nullptr)
        return {};
    std::string text;
    const auto add = [&text](std::uint64_t count, std::string_view one, std::string_view many) {
        if (count == 0)
            return;
        if (!text.empty())
            text += ", ";
        text += Plural(count, one, many);
    };
    add(stats->syncLosses, "loss of sync", "losses of sync");
    add(stats->bytesSkipped, "byte skipped", "bytes skipped");
    add(stats->transportErrors, "packet flagged in error", "packets flagged in error");
    add(stats->scrambledPackets, "scrambled packet", "scrambled packets");
    add(stats->badPackets, "packet with an impossible adaptation field", "packets with an impossible adaptation field");
    add(stats->continuityErrors, "continuity gap", "continuity gaps");
    add(stats->crcErrors, "PSI section failing its CRC", "PSI sections failing their CRC");
    add(stats->badSections, "bad PSI section", "bad PSI sections");
    add(stats->truncatedPes, "truncated PES", "truncated PES");
    add(stats->badPesHeaders, "bad PES header", "bad PES headers");
    add(stats->badLengths, "bad length", "bad lengths");
    add(stats->badFraming, "bad framing code", "bad framing codes");
    add(stats->heldDropped, "packet dropped while choosing the stream", "packets dropped while choosing the stream");
    add(stats->pesDropped, "PES dropped to bound memory", "PES dropped to bound memory");
    return text;
}

std::optional<std::int64_t> StreamInput::FirstTime() const
{
    const transport::TeletextStream *stream = Stream();
    if (stream == nullptr || stream->firstPts < 0)
        return std::nullopt;
    return PtsToMicroseconds(stream->firstPts);
}

std::optional<std::int64_t> StreamInput::Duration() const
{
    const transport::TeletextStream *stream = Stream();
    if (stream == nullptr || stream->firstPts < 0 || stream->lastPts < stream->firstPts)
        return std::nullopt;
    return PtsToMicroseconds(stream->lastPts - stream->firstPts);
}

std::string StreamInput::ListStreams(std::span<const transport::TeletextStream> streams)
{
    std::string text;
    for (const transport::TeletextStream &stream : streams) {
        text += "  PID " + PidText(stream.pid) + " (" + std::to_string(stream.pid) + ")";
        text += stream.language.empty() ? std::string(", no language") : ", " + stream.language;
        for (const transport::PageAnnouncement &page : stream.pages) {
            char number[8];
            std::snprintf(number, sizeof number, "%03X", static_cast<unsigned>(page.page));
            text += ", " + std::string(number) + " " + std::string(AnnouncementType(page.type));
            if (!page.language.empty() && page.language != stream.language)
                text += " (" + page.language + ")";
        }
        text += "\n";
    }
    return text;
}

} // namespace quorvia
