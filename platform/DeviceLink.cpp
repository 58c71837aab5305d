// Device link.
#include "platform/DeviceLink.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvia {

class OpenDevice {
public:
    explicit OpenDevice(std::unique_ptr<DeviceDriver> driver) : driver_(std::move(driver)) {}
    ~OpenDevice() { Close(); }

    bool Control(std::uint32_t code, std::string_view input, std::span<char> output)
    {
        if (closed_.load(std::memory_order_acquire))
            return false;
        return driver_->Control(code, input, output);
    }
    void Close()
    {
        if (!closed_.exchange(true, std::memory_order_acq_rel))
            driver_->Close();
    }

private:
    std::unique_ptr<DeviceDriver> driver_;
    std::atomic<bool> closed_{false};
};

namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t next_id = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const DriverFactory>>> factories;

    static Registry &Instance()
    {
        static Registry registry;
        return registry;
    }
};

void Unregister(std::uint64_t id)
{
    if (id == 0)
        return;
    Registry &registry = Registry::Instance();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.factories, [id](const auto &entry) { return entry.first == id; });
}

} // namespace

DeviceLink::Registration::Registration(Registration &&other) noexcept : id_(std::exchange(other.id_, 0)) {}

DeviceLink::Registration &DeviceLink::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        Unregister(id_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

DeviceLink::Registration::~Registration() { Unregister(id_); }

DeviceLink::Registration DeviceLink::Register(DriverFactory factory)
{
    Registry &registry = Registry::Instance();
    std::lock_guard lock(registry.mutex);
    const std::uint64_t id = registry.next_id++;
    registry.factories.emplace_back(id, std::make_shared<const DriverFactory>(std::move(factory)));
    return Registration(id);
}

DeviceHandle DeviceLink::Open(std::string_view deviceName, std::string *error)
{
    auto fail = [&](std::string message) {
        if (error)
            *error = std::move(message);
        return DeviceHandle();
    };
    if (!deviceName.starts_with(kDevicePrefix))
        return fail("not a device name: '" + std::string(deviceName) + "'");
    const std::string_view path = deviceName.substr(kDevicePrefix.size());
    if (path.empty())
        return fail("empty driver path");

    std::vector<std::shared_ptr<const DriverFactory>> factories;
    {
        Registry &registry = Registry::Instance();
        std::lock_guard lock(registry.mutex);
        for (auto it = registry.factories.rbegin(); it != registry.factories.rend(); ++it)
            factories.push_back(it->second);
    }
    // Probe outside the lock: a driver may take its time opening a file.
    for (const auto &factory : factories) {
        DriverProbe probe = (*factory)(path);
        if (!probe.claimed)
            continue;
        if (!probe.driver)
            return fail(probe.error.empty() ? "cannot open driver '" + std::string(path) + "'" : probe.error);
        return DeviceHandle(std::make_shared<OpenDevice>(std::move(probe.driver)));
    }
    return fail("no driver for '" + std::string(path) + "'");
}

bool DeviceLink::Control(const DeviceHandle &handle, std::uint32_t code, std::string_view input,
                         std::span<char> output)
{
    return handle.device_ && handle.device_->Control(code, input, output);
}

void DeviceLink::Close(DeviceHandle &handle)
{
    if (handle.device_)
        handle.device_->Close();
    handle.device_.reset();
}

} // namespace quorvia
