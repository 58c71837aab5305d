// VBI capture server and its reader thread.
#include "capture/VbiServer.h"

#include <array>
#include <atomic>
#include <cstring>

namespace quorvia {

namespace {

std::atomic<TVbiServer *> g_current_server{nullptr};

void PutWord(char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

TVbiServer *CurrentServer() { return g_current_server.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------------------

TVXDCall::TVXDCall(TVbiServer &server) : server_(server) {}

TVXDCall::~TVXDCall() { Stop(); }

void TVXDCall::SetDevice(DeviceHandle device)
{
    std::lock_guard lock(StateMutex());
    FDevice = std::move(device);
}

DeviceHandle TVXDCall::Device() const
{
    std::lock_guard lock(StateMutex());
    return FDevice;
}

void TVXDCall::Execute()
{
    std::array<char, 4> request{};
    PutWord(request.data(), vbi::kReadBatchRequest);
    for (;;) {
        // A copy of the handle keeps the driver alive through the read even if the server
        // closes it meanwhile.
        const DeviceHandle device = Device();
        FBatch.assign(vbi::kBatchSize, '\0');
        // A failed read leaves the batch zeroed, so it holds no packets.
        DeviceLink::Control(device, vbi::kReadBatch, std::string_view(request.data(), request.size()),
                            std::span<char>(FBatch.data(), FBatch.size()));
        // The pause takes effect here, between read and hand-over: a read that was under way
        // when capture was switched off keeps its batch until the next activation, so no
        // packet arrives while the server is paused and none is lost.
        if (!WaitWhileSuspended())
            return;
        // Our own server, not CurrentServer(): with several servers each reader must deliver
        // the batch it wrote itself.
        if (!Synchronize([this] { server_.DeliverBatch(); }))
            return;
        if (Terminated())
            return;
    }
}

// ---------------------------------------------------------------------------------------------

TVbiServer::TVbiServer(TComponent *owner) : TComponent(owner), FThread(std::make_unique<TVXDCall>(*this))
{
    FThread->SetPriority(FPriority);
    g_current_server.store(this, std::memory_order_release);
}

TVbiServer::~TVbiServer()
{
    // The one stop order: terminate and cancel a waiting hand-over, wake a blocked read by
    // stopping and closing the device, then join.
    FThread->Stop([this] {
        if (FDevice) {
            StopCapture();
            DeviceLink::Close(FDevice);
        }
    });
    FActive = false;
    TVbiServer *self = this;
    g_current_server.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void TVbiServer::SetPriority(TThreadPriority value)
{
    FPriority = value;
    FThread->SetPriority(value);
}

void TVbiServer::SetActive(bool value)
{
    if (value == FActive)
        return;
    if (value)
        Activate();
    else
        Deactivate();
}

void TVbiServer::Activate()
{
    FLastError.clear();
    if (FVXDName.empty()) {
        FLastError = "no driver path";
        return;
    }
    FDevice = DeviceLink::Open(std::string(DeviceLink::kDevicePrefix) + FVXDName, &FLastError);
    if (!FDevice)
        return;
    if (!SendLineMasks() || !StartCapture() || !StartCapture()) {
        DeviceLink::Close(FDevice);
        return;
    }
    FActive = true;
    FThread->SetDevice(FDevice);
    FThread->Resume();
}

void TVbiServer::Deactivate()
{
    FLastError.clear();
    FThread->Suspend();
    if (!StopCapture())
        return;
    DeviceLink::Close(FDevice);
    FActive = false;
}

bool TVbiServer::Request(std::uint32_t code, std::string_view input, const char *what)
{
    std::array<char, vbi::kReplySize> reply{};
    if (DeviceLink::Control(FDevice, code, input, reply))
        return true;
    FLastError = "driver '" + FVXDName + "' refused " + what;
    return false;
}

bool TVbiServer::SendLineMasks()
{
    std::array<char, vbi::kLineMasksInputSize> input{};
    PutWord(&input[0], vbi::kLineMasksTag);
    PutWord(&input[4], static_cast<std::uint32_t>(FOddVBIMask));
    PutWord(&input[8], static_cast<std::uint32_t>(FEvenVBIMask));
    PutWord(&input[12], 0);
    return Request(vbi::kSendLineMasks, std::string_view(input.data(), input.size()), "the line masks");
}

bool TVbiServer::StartCapture() { return Request(vbi::kStartCapture, {}, "to start capture"); }

bool TVbiServer::StopCapture() { return Request(vbi::kStopCapture, {}, "to stop capture"); }

void TVbiServer::DeliverBatch()
{
    const std::string &batch = FThread->Batch();
    if (batch.size() <= vbi::kBatchCountOffset)
        return;
    const std::size_t count = static_cast<unsigned char>(batch[vbi::kBatchCountOffset]);
    if (count == 0)
        return;
    if (OnAllData)
        OnAllData(this, batch);
    // Tested once: a batch is delivered to a handler only if one was there at its start.
    if (!OnPacketAvailable)
        return;
    for (std::size_t i = 0; i < count && i < vbi::kBatchSlots; ++i) {
        // Both are read again per packet: a handler may switch capture off or drop itself.
        if (!FActive || !OnPacketAvailable)
            continue;
        OnPacketAvailable(this, batch.substr(vbi::kBatchHeaderSize + i * vbi::kPacketSize, vbi::kPacketSize));
    }
}

} // namespace quorvia
