#include "platform/console_output.h"

#include <cerrno>
#include <unistd.h>

#include "platform/text.h"

std::string ToPrintedText(const std::wstring& text)
{
    return WideToAnsi(text);
}

bool WriteStandardStream(StandardStream stream, const char* bytes, std::size_t count)
{
    const int fd = stream == StandardStream::kError ? STDERR_FILENO : STDOUT_FILENO;
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
