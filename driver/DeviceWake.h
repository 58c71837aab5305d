// Waits for a device descriptor to become readable, unless another thread asks the wait to end.
#pragma once

namespace quorvia {

// An eventfd beside the device's descriptor: Wake() from any thread ends a Wait() in progress,
// or the next one, so a wake-up is never lost. Wait is for one thread at a time.
class DeviceWake {
public:
    enum class Ready { Device, Woken, Failed };

    // Throws std::system_error when no eventfd can be made.
    DeviceWake();
    ~DeviceWake();
    DeviceWake(const DeviceWake &) = delete;
    DeviceWake &operator=(const DeviceWake &) = delete;

    void Wake();
    // True, consuming it, when a wake-up is pending; never blocks.
    bool TakeWake();
    // Blocks until `fd` is readable (Device), a wake-up is pending (Woken, consumed), or the
    // device reports an error or hang-up, or poll fails (Failed, errno set).
    Ready Wait(int fd);

private:
    int event_;
};

} // namespace quorvia
