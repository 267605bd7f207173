/*
 * Shares memory between processes through named file mappings. The free functions open, map, unmap
 * and close a mapping that exists already, leaving handle and view to the caller.
 * CSharedMemoryObject instead creates the mapping or joins an existing one, and holds both handle
 * and view until it is destroyed.
 */
#include "platform/shared_memory.h"

#include <cstring>

#include "platform/win32/windows_api.h"

namespace {

HANDLE ToHandle(SharedMemoryHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

SharedMemoryHandle FromHandle(HANDLE handle)
{
    return handle != nullptr ? reinterpret_cast<SharedMemoryHandle>(handle) : kNoSharedMemory;
}

} // namespace

SharedMemoryHandle OpenSharedMemory(const std::wstring& name)
{
    return FromHandle(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
}

void* MapSharedMemory(SharedMemoryHandle handle, std::size_t& size)
{
    size = 0;
    if (handle == kNoSharedMemory) {
        return nullptr;
    }
    // A length of zero maps the whole object, whose size is not known here.
    void* view = MapViewOfFile(ToHandle(handle), FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (view == nullptr) {
        return nullptr;
    }
    // The system tells a view's size only in whole pages.
    MEMORY_BASIC_INFORMATION region {};
    if (VirtualQuery(view, &region, sizeof region) == 0 || region.RegionSize == 0) {
        UnmapViewOfFile(view);
        return nullptr;
    }
    // The size is thus rounded up: with 4096-byte pages, a mapping made for 5000 bytes reports
    // 8192.
    size = region.RegionSize;
    return view;
}

void UnmapSharedMemory(void* view, std::size_t)
{
    if (view != nullptr) {
        UnmapViewOfFile(view);
    }
}

bool CloseSharedMemory(SharedMemoryHandle handle)
{
    return handle != kNoSharedMemory && CloseHandle(ToHandle(handle));
}

CSharedMemoryObject::CSharedMemoryObject(const std::wstring& name, std::size_t size)
    : m_hMapping(kNoSharedMemory)
    , m_pView(nullptr)
    , m_nSize(0)
{
    if (size == 0) {
        return;
    }
    const auto size64 = static_cast<std::uint64_t>(size);
    // INVALID_HANDLE_VALUE backs the mapping with the paging file, not a disk file. The size goes
    // in as two 32-bit halves. Success also sets the last error, which must be read before another
    // system call replaces it.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64), name.c_str());
    if (mapping == nullptr) {
        return;
    }
    // An existing mapping of the name keeps its size; a smaller one cannot be mapped at this size.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr) {
        CloseHandle(mapping);
        return;
    }
    // The system zeroes a new mapping, but an existing one still holds its earlier contents.
    // Clearing them also shows in every other process that has it mapped.
    if (existed) {
        std::memset(view, 0, size);
    }
    // The members are set only once everything has succeeded, so the destructor need test only the
    // view to know that there is a handle to close too.
    m_hMapping = FromHandle(mapping);
    m_pView = view;
    m_nSize = size;
}

CSharedMemoryObject::~CSharedMemoryObject()
{
    if (m_pView != nullptr) {
        UnmapViewOfFile(m_pView);
        CloseSharedMemory(m_hMapping);
    }
}
