#include "platform/named_event.h"

#include "platform/shared_memory.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Word = std::atomic<std::uint32_t>;
// The word is shared with other processes and waited on by the kernel: it must be a plain,
// lock-free 32-bit value with no hidden state.
static_assert(sizeof(Word) == sizeof(std::uint32_t));
static_assert(Word::is_always_lock_free);

constexpr std::uint32_t kReset = 0;
constexpr std::uint32_t kSet = 1;
constexpr off_t kObjectSize = sizeof(std::uint32_t);
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kCreateMode = 0600;
// Open and create race with other processes doing the same and with an owner that removes the
// name; each lost round means someone else made progress, so a few rounds are plenty.
constexpr int kOpenAttempts = 16;

// Opens the object of the name, creating it when there is none yet. The result may still be empty:
// a creator has not necessarily given it its size yet.
int OpenOrCreate(const std::string& objectName)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = shm_open(objectName.c_str(), kOpenFlags, 0);
        if (fd >= 0) {
            return fd;
        }
        if (errno != ENOENT) {
            return -1;
        }
        fd = shm_open(objectName.c_str(), kOpenFlags | O_CREAT | O_EXCL, kCreateMode);
        if (fd >= 0) {
            // The umask may have taken bits away from the creation mode.
            fchmod(fd, kCreateMode);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        // Another process created it between our two calls: open theirs.
    }
    return -1;
}

// Maps the word, sizing the object first when it is still empty. Whoever finds it empty (its
// creator, or another process that opened it before the creator got to ftruncate) grows it to 4
// bytes; growing is idempotent and never shrinks, so a second ftruncate(4) after someone already
// stored 1 leaves the word alone. Nobody maps before the size is there, so nobody touches a page
// beyond the end of the object (SIGBUS).
Word* MapWord(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return nullptr;
    }
    if (info.st_size < kObjectSize) {
        if (ftruncate(fd, kObjectSize) != 0 || fstat(fd, &info) != 0 || info.st_size < kObjectSize) {
            return nullptr;
        }
    }
    void* view = mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    // Not placement-new: constructing the atomic would store to the shared word.
    return static_cast<Word*>(view);
}

// Futex calls on the shared word. No FUTEX_PRIVATE_FLAG: waiters and wakers are in different
// processes, so the kernel must key the futex on the object, not on this process's address.
long FutexWait(Word* word, std::uint32_t expected, const timespec& relative)
{
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, &relative, nullptr, 0);
}

long FutexWakeAll(Word* word)
{
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

timespec ToTimespec(std::chrono::steady_clock::duration remaining)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining - seconds);
    timespec result {};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>(nanoseconds.count());
    return result;
}

} // namespace

CNamedEvent::CNamedEvent(const std::wstring& name)
    : m_pWord(nullptr)
{
    const int fd = OpenOrCreate(SharedMemoryObjectName(name));
    if (fd < 0) {
        return;
    }
    m_pWord = MapWord(fd);
    // The mapping keeps the object alive.
    close(fd);
}

CNamedEvent::~CNamedEvent()
{
    // The name stays: the other side may still open it, and whoever opens it next finds it in the
    // state it was left in, as with an event that one process keeps open.
    if (m_pWord != nullptr) {
        munmap(m_pWord, kObjectSize);
    }
}

bool CNamedEvent::IsValid() const
{
    return m_pWord != nullptr;
}

bool CNamedEvent::Set()
{
    if (m_pWord == nullptr) {
        return false;
    }
    // Release: whatever this process wrote before Set (a shared buffer) is visible to a waiter
    // that sees the word set.
    m_pWord->store(kSet, std::memory_order_release);
    return FutexWakeAll(m_pWord) >= 0;
}

bool CNamedEvent::Reset()
{
    if (m_pWord == nullptr) {
        return false;
    }
    m_pWord->store(kReset, std::memory_order_release);
    return true;
}

bool CNamedEvent::IsSet() const
{
    return m_pWord != nullptr && m_pWord->load(std::memory_order_acquire) != kReset;
}

EventWait CNamedEvent::Wait(std::uint32_t timeoutMilliseconds)
{
    if (m_pWord == nullptr) {
        return EventWait::kFailed;
    }
    if (IsSet()) {
        return EventWait::kSignalled;
    }
    // Real time: the kernel sleeps, so a replaced tick count (platform/clock.h) cannot shorten it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return EventWait::kTimedOut;
        }
        // The kernel sleeps only while the word is still 0, so a Set between our check and the
        // call is never missed; every other return (wake, EINTR, spurious, timeout) checks again
        // with the time left.
        const long result = FutexWait(m_pWord, kReset, ToTimespec(deadline - now));
        if (IsSet()) {
            return EventWait::kSignalled;
        }
        if (result != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) {
            return EventWait::kFailed;
        }
    }
}
