#include "tests/fuzz/object_path_check.h"

#include <climits>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "platform/named_lock.h"
#include "platform/object_name.h"
#include "platform/shared_memory.h"
#include "platform/text.h"
#include "simulation/simulator_block.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::size_t kMaxEscapedLength = 200;
constexpr std::size_t kShortenedPrefixLength = 183;
constexpr std::size_t kHashDigits = 16;

// The lock directory of this process, made on first use and removed at exit.
const std::string& LockDirectory()
{
    static const std::string directory = [] {
        std::string path = "/tmp/trv-fuzz-locks-XXXXXX";
        FUZZ_CHECK(mkdtemp(path.data()) != nullptr);
        return path;
    }();
    static const bool removedAtExit = std::atexit([] { rmdir(LockDirectory().c_str()); }) == 0;
    (void)removedAtExit;
    return directory;
}

void CheckFileName(const std::string& name)
{
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    FUZZ_CHECK(name.size() <= NAME_MAX);
}

int UpperHexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The bytes of an escaped name with every %XX decoded; nothing when a '%' is not followed by two
// upper-case hex digits.
std::optional<std::string> Unescape(const std::string& escaped)
{
    std::string bytes;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            bytes += escaped[i];
            continue;
        }
        if (i + 2 >= escaped.size() || UpperHexDigit(escaped[i + 1]) < 0 || UpperHexDigit(escaped[i + 2]) < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(UpperHexDigit(escaped[i + 1]) * 16 + UpperHexDigit(escaped[i + 2]));
        i += 2;
    }
    return bytes;
}

bool IsShortenedForm(const std::string& escaped)
{
    if (escaped.size() != kMaxEscapedLength || escaped[kShortenedPrefixLength] != '~') {
        return false;
    }
    const std::string digits = escaped.substr(kShortenedPrefixLength + 1);
    return digits.size() == kHashDigits && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void CheckEscapedName(const std::wstring& name, const std::string& escaped)
{
    FUZZ_CHECK(escaped.size() <= kMaxEscapedLength);
    // Only the empty name escapes to nothing; no object can be made of that name.
    if (!escaped.empty()) {
        CheckFileName(escaped);
    }
    FUZZ_CHECK(Unescape(escaped) == WideToUtf8(name) || IsShortenedForm(escaped));
}

void CheckLockFile(const std::wstring& name, const std::string& escaped)
{
    const std::string& directory = LockDirectory();
    const CNamedLock lock(name, directory);
    const std::string& path = lock.GetPath();
    FUZZ_CHECK(path.starts_with(directory + "/"));
    const std::string file = path.substr(directory.size() + 1);
    CheckFileName(file);
    FUZZ_CHECK(file == escaped + ".lock");
    // Only a path found inside the directory is ever removed.
    if (lock.IsValid()) {
        FUZZ_CHECK(unlink(path.c_str()) == 0);
    }
}

void CheckSharedMemoryName(const std::wstring& name, const std::string& escaped)
{
    FUZZ_CHECK(SharedMemoryObjectName(name) == "/" + escaped);
}

} // namespace

void CheckObjectPaths(const std::wstring& name)
{
    // The names the ports and the simulator channel build around a printer or host name (also
    // taken as a simulator namespace).
    for (const std::wstring& shared : {name, L"Global\\RemoteController " + name,
                                       L"Global\\RemoteController LANOneShotRemote " + name,
                                       SimulatorMemoryName(L"", name), SimulatorMemoryName(name, name)}) {
        const std::string escaped = EscapeObjectName(shared);
        CheckEscapedName(shared, escaped);
        CheckLockFile(shared, escaped);
        CheckSharedMemoryName(shared, escaped);
    }
}
