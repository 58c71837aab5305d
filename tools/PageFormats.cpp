// The old names of the output formats, and writing whole outputs.
#include "tools/PageFormats.h"

#include "render/PngFormat.h"
#include "tools/ExitStatus.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quorvia {

namespace {

constexpr std::array<std::string_view, 4> kNames = {"text", "ansi", "html", "png"};

const render::OutputFormat &Format(PageFormat format)
{
    static const render::OutputFormats formats = render::StandardOutputFormats();
    return *formats.Find(kNames[static_cast<std::size_t>(format)]);
}

} // namespace

std::optional<PageFormat> ParsePageFormat(std::string_view name)
{
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name)
            return static_cast<PageFormat>(i);
    return std::nullopt;
}

std::string_view FormatExtension(PageFormat format) { return Format(format).extensions.front(); }

std::string RenderCached(const service::PageCache &cache, const service::Subpage &subpage, PageFormat format,
                         bool reveal, const render::PageHref &href)
{
    return render::RenderCached(cache, subpage, Format(format), {.reveal = reveal, .href = href});
}

int WriteWholeFile(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : EIO;
            ::close(fd);
            return error;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return ::close(fd) == 0 ? 0 : errno;
}

int WriteToStream(std::ostream &out, std::string_view bytes, std::string_view command, std::string_view what,
                  std::ostream &err)
{
    errno = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (out)
        return kExitSuccess;
    const int error = errno;
    if (IsClosedPipe(error))
        return kExitClosedPipe;
    err << command << ": cannot write " << what << ": " << (error != 0 ? std::strerror(error) : "write failed")
        << "\n";
    return kExitUsage;
}

} // namespace quorvia
