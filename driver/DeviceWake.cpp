// Device wait with a wake-up eventfd.
#include "driver/DeviceWake.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvia {

DeviceWake::DeviceWake() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (event_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot make an eventfd to wake a device reader");
}

DeviceWake::~DeviceWake() { ::close(event_); }

void DeviceWake::Wake()
{
    const std::uint64_t one = 1;
    // Fails only when the counter is full, which is as good as woken.
    [[maybe_unused]] const ssize_t written = ::write(event_, &one, sizeof one);
}

bool DeviceWake::TakeWake()
{
    std::uint64_t count = 0;
    return ::read(event_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

DeviceWake::Ready DeviceWake::Wait(int fd)
{
    for (;;) {
        pollfd fds[2] = {{event_, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Ready::Failed;
        }
        if ((fds[0].revents & POLLIN) != 0 && TakeWake())
            return Ready::Woken;
        if ((fds[1].revents & POLLIN) != 0)
            return Ready::Device;
        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            errno = (fds[1].revents & POLLNVAL) != 0 ? EBADF : ENODEV;
            return Ready::Failed;
        }
    }
}

} // namespace quorvia
