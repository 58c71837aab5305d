// Device link.
#include "platform/DeviceLink.h"

#include <algorithm>
#include <condition_variable>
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
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return false;
            ++inProgress_;
        }
        const bool result = driver_->Control(code, input, output);
        std::lock_guard lock(mutex_);
        if (--inProgress_ == 0 && closed_)
            changed_.notify_all();
        return result;
    }

    void Close()
    {
        {
            std::unique_lock lock(mutex_);
            if (closed_) {
                // Closed meanwhile by another copy: return once that close has finished.
                changed_.wait(lock, [&] { return released_; });
                return;
            }
            closed_ = true;
        }
        driver_->Close(); // ends the requests in progress; no new one starts
        std::unique_ptr<DeviceDriver> driver;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return inProgress_ == 0; });
            driver = std::move(driver_);
        }
        // Outside the lock: a driver may close files or wait for its own threads here.
        driver.reset();
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::unique_ptr<DeviceDriver> driver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int inProgress_ = 0;    // Control() calls inside the driver
    bool closed_ = false;   // no new request reaches the driver
    bool released_ = false; // the driver is destroyed
};

namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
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
    const std::uint64_t id = registry.nextId++;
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
