// VBI capture server: drives a capture driver and hands its packets to the main thread.
#pragma once

#include "platform/Component.h"
#include "platform/DeviceLink.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvia {

class TVbiServer;

// Both events of the server: (Sender, Packet). For OnAllData the packet is the whole batch.
using TOnPacketAvailable = Event<TObject *, std::string>;

// The four requests of the capture driver protocol.
namespace vbi {
inline constexpr std::uint32_t kSendLineMasks = 0x80002004;
inline constexpr std::uint32_t kStartCapture = 0x8000200C;
inline constexpr std::uint32_t kStopCapture = 0x80002010;
inline constexpr std::uint32_t kReadBatch = 0x8000201C;

inline constexpr std::uint32_t kLineMasksTag = 2000;     // first word of the masks request
inline constexpr std::uint32_t kReadBatchRequest = 100;  // the read request's one word
inline constexpr std::size_t kLineMasksInputSize = 16;
inline constexpr std::size_t kReplySize = 4;              // output of masks/start/stop
inline constexpr std::size_t kPacketSize = 42;
inline constexpr std::size_t kBatchSlots = 100;
inline constexpr std::size_t kBatchCountOffset = 12;
inline constexpr std::size_t kBatchHeaderSize = 16;
inline constexpr std::size_t kBatchSize = kBatchHeaderSize + kBatchSlots * kPacketSize; // 4216

inline constexpr std::int32_t kDefaultOddMask = 0x1FFFF;  // lines 6..22
inline constexpr std::int32_t kDefaultEvenMask = 0x3FFFF; // lines 318..335
inline constexpr const char *kDefaultDriverPath = "C:\\WINDOWS\\SYSTEM\\LUMARVEX.386";
} // namespace vbi

// The reader thread of one server: reads a batch, hands it to the main thread, repeats.
class TVXDCall final : public TThread {
public:
    explicit TVXDCall(TVbiServer &server);
    ~TVXDCall() override;

    // Main thread, only while the reader waits in a hand-over: the last batch read.
    const std::string &Batch() const { return FBatch; }
    // Main thread: the device the next passes read from.
    void SetDevice(DeviceHandle device);

protected:
    void Execute() override;

private:
    DeviceHandle Device() const;

    TVbiServer &server_;
    std::string FBatch;
    DeviceHandle FDevice; // guarded by StateMutex()
};

// Capture server component. Everything but the reader thread runs on the main thread.
// A failed activation or deactivation shows only in Active(); LastError() says why.
class TVbiServer : public TComponent {
public:
    explicit TVbiServer(TComponent *owner);
    // Stops the reader thread (even mid-read or mid-hand-over) and closes the device.
    // Must not run inside one of this server's own event handlers.
    ~TVbiServer() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);

    TThreadPriority Priority() const { return FPriority; }
    void SetPriority(TThreadPriority value);

    const std::string &VXDName() const { return FVXDName; }
    void SetVXDName(std::string value) { FVXDName = std::move(value); }
    std::int32_t EvenVBIMask() const { return FEvenVBIMask; }
    void SetEvenVBIMask(std::int32_t value) { FEvenVBIMask = value; }
    std::int32_t OddVBIMask() const { return FOddVBIMask; }
    void SetOddVBIMask(std::int32_t value) { FOddVBIMask = value; }

    TOnPacketAvailable OnPacketAvailable;
    TOnPacketAvailable OnAllData;

    // Why the last activation or deactivation failed; empty after a success.
    const std::string &LastError() const { return FLastError; }
    // The reader thread, for tests and diagnostics.
    const TVXDCall &ReaderThread() const { return *FThread; }

    // Main thread, inside the reader's hand-over: fires the events for the reader's batch.
    void DeliverBatch();

private:
    void Activate();
    void Deactivate();
    bool SendLineMasks();
    bool StartCapture();
    bool StopCapture();
    bool Request(std::uint32_t code, std::string_view input, const char *what);

    std::int32_t FOddVBIMask = vbi::kDefaultOddMask;
    std::int32_t FEvenVBIMask = vbi::kDefaultEvenMask;
    std::string FVXDName = vbi::kDefaultDriverPath;
    bool FActive = false;
    DeviceHandle FDevice;
    TThreadPriority FPriority = TThreadPriority::tpHighest;
    std::string FLastError;
    // Last member: the reader dies first, before anything it uses.
    std::unique_ptr<TVXDCall> FThread;
};

// The most recently constructed server that still exists, or null.
TVbiServer *CurrentServer();

} // namespace quorvia
