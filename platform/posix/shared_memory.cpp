#include "platform/shared_memory.h"

#include "platform/object_name.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kCreateMode = 0600;
// A second creator of the same name may slip in between our unlink and our O_EXCL create; a few
// rounds settle that, and two creators of one name are a mistake anyway.
constexpr int kCreateAttempts = 4;

int CreateExclusive(const std::string& objectName)
{
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        // A crashed run may have left the object behind: replace it, never reuse its contents.
        if (shm_unlink(objectName.c_str()) != 0 && errno != ENOENT) {
            return -1;
        }
        const int fd = shm_open(objectName.c_str(), kOpenFlags | O_CREAT | O_EXCL, kCreateMode);
        if (fd >= 0) {
            // The umask may have taken bits away from the creation mode.
            if (fchmod(fd, kCreateMode) != 0) {
                close(fd);
                shm_unlink(objectName.c_str());
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

} // namespace

std::string SharedMemoryObjectName(const std::wstring& name)
{
    return "/" + EscapeObjectName(name);
}

SharedMemoryHandle OpenSharedMemory(const std::wstring& name)
{
    const int fd = shm_open(SharedMemoryObjectName(name).c_str(), kOpenFlags, 0);
    return fd >= 0 ? fd : kNoSharedMemory;
}

void* MapSharedMemory(SharedMemoryHandle handle, std::size_t& size)
{
    size = 0;
    if (handle < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(handle, &info) != 0 || info.st_size <= 0) {
        return nullptr;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > std::numeric_limits<std::size_t>::max()) {
        return nullptr;
    }
    const auto length = static_cast<std::size_t>(info.st_size);
    void* view = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    size = length;
    return view;
}

void UnmapSharedMemory(void* view, std::size_t size)
{
    if (view != nullptr && size != 0) {
        munmap(view, size);
    }
}

bool CloseSharedMemory(SharedMemoryHandle handle)
{
    if (handle < 0) {
        return false;
    }
    // On Linux the descriptor is released even when close reports EINTR.
    return close(handle) == 0 || errno == EINTR;
}

CSharedMemoryObject::CSharedMemoryObject(const std::wstring& name, std::size_t size)
    : m_strObjectName(SharedMemoryObjectName(name))
    , m_pView(nullptr)
    , m_nSize(0)
{
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
        return;
    }
    const int fd = CreateExclusive(m_strObjectName);
    if (fd < 0) {
        return;
    }
    // A new object is empty; growing it fills it with zeros.
    void* view = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // The mapping keeps the object alive; the descriptor is no longer needed.
    close(fd);
    if (view == MAP_FAILED) {
        shm_unlink(m_strObjectName.c_str());
        return;
    }
    m_pView = view;
    m_nSize = size;
}

CSharedMemoryObject::~CSharedMemoryObject()
{
    // Only an object this instance created (and still maps) has its name removed.
    if (m_pView != nullptr) {
        munmap(m_pView, m_nSize);
        shm_unlink(m_strObjectName.c_str());
    }
}
