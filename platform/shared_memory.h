#pragma once
// Named shared memory, one POSIX shared-memory object per name ("/" + the escaped name, see
// object_name.h). The simulated machine creates an object; the installer opens it and maps all of
// it. A handle is the object's file descriptor; -1 is no handle.

#include <cstddef>
#include <string>

using SharedMemoryHandle = int;
inline constexpr SharedMemoryHandle kNoSharedMemory = -1;

// The object name under /dev/shm that a shared name becomes, with its leading '/'.
std::string SharedMemoryObjectName(const std::wstring& name);

// Opens an existing object for reading and writing; kNoSharedMemory when there is none.
SharedMemoryHandle OpenSharedMemory(const std::wstring& name);
// Maps the whole object shared, readable and writable. Null on failure (also for an empty object);
// size receives the mapped size.
void* MapSharedMemory(SharedMemoryHandle handle, std::size_t& size);
void UnmapSharedMemory(void* view, std::size_t size);
// True when the handle was open and is now closed.
bool CloseSharedMemory(SharedMemoryHandle handle);

// The creating side: makes the object of the name with the size given (zero-filled), mode 0600,
// replacing one that a crashed run may have left, and maps it. The destructor unmaps it and
// removes the name.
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
    std::string m_strObjectName;
    void* m_pView;
    std::size_t m_nSize;
};
