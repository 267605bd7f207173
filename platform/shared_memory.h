#pragma once
// Named shared memory. The simulated machine creates an object; the installer opens it and maps all
// of it. On POSIX systems it is a shared-memory object ("/" + the escaped name, see object_name.h)
// and a handle is its file descriptor; on Windows it is a file mapping of exactly the name and a
// handle is the mapping's handle. -1 is no handle on both.

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
using SharedMemoryHandle = std::intptr_t;
#else
using SharedMemoryHandle = int;

// The object name under /dev/shm that a shared name becomes, with its leading '/'.
std::string SharedMemoryObjectName(const std::wstring& name);
#endif
inline constexpr SharedMemoryHandle kNoSharedMemory = -1;

// Opens an existing object for reading and writing; kNoSharedMemory when there is none.
SharedMemoryHandle OpenSharedMemory(const std::wstring& name);
// Maps the whole object shared, readable and writable. Null on failure (also for an empty object);
// size receives the mapped size (on Windows rounded up to whole pages).
void* MapSharedMemory(SharedMemoryHandle handle, std::size_t& size);
void UnmapSharedMemory(void* view, std::size_t size);
// True when the handle was open and is now closed.
bool CloseSharedMemory(SharedMemoryHandle handle);

// The creating side: makes the object of the name with the size given (zero-filled), mode 0600,
// replacing one that a crashed run may have left, and maps it. The destructor unmaps it and
// removes the name. On Windows an object lives while a handle to it is open: one of the name that
// another process still holds is taken over and zero-filled, never reused as it is.
class CSharedMemoryObject {
public:
    CSharedMemoryObject(const std::wstring& name, std::size_t size);
    ~CSharedMemoryObject();
    CSharedMemoryObject(const CSharedMemoryObject&) = delete;
    CSharedMemoryObject& operator=(const CSharedMemoryObject&) = delete;

    bool IsValid() const { return m_pView != nullptr; }
    void* GetView() const { return m_pView; }
    std::size_t GetSize() const { return m_nSize; }

private:
#ifdef _WIN32
    SharedMemoryHandle m_hMapping;
#else
    std::string m_strObjectName;
#endif
    void* m_pView;
    std::size_t m_nSize;
};
