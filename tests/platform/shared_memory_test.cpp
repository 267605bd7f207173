/*
 * Exercises both ends of a named shared memory object: CSharedMemoryObject creates it and removes
 * its name, while CHostView opens and maps it by name as the host does. Several tests go around
 * these classes with shm_open, stat or symlink, to prepare states the classes would not make or to
 * inspect what they left in /dev/shm. Each test takes its names from UniqueName, so tests running
 * in parallel do not meet. In the test with two processes, a pair of pipes sets the order in which
 * they touch the memory.
 */
#include "platform/shared_memory.h"

#include "tests/platform/process_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform_test::CPipe;
using platform_test::RunChild;
using platform_test::UniqueName;
using platform_test::WaitForChild;

// The object name brings its own leading slash, so none is added here. Linux keeps POSIX shared
// memory objects as files in /dev/shm, which lets the tests use stat and symlink on them.
std::string DevShmPath(const std::wstring& name)
{
    return "/dev/shm" + SharedMemoryObjectName(name);
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool NameExists(const std::wstring& name)
{
    struct stat info {};
    return stat(DevShmPath(name).c_str(), &info) == 0;
}

bool AllBytesAre(const void* view, std::size_t size, unsigned char value)
{
    const auto* bytes = static_cast<const unsigned char*>(view);
    return std::all_of(bytes, bytes + size, [value](unsigned char byte) { return byte == value; });
}

// The host side: opens and maps the object of a name, and gives both back at the end.
class CHostView {
public:
    // Members are initialised in the order of their declaration: the handle, then the size, then
    // the view. MapSharedMemory writes the size through its reference, so m_nSize must be declared
    // before m_pView, or its initialiser would reset the size to 0 after mapping. If the open
    // fails, the view is null and the size 0.
    explicit CHostView(const std::wstring& name)
        : m_handle(OpenSharedMemory(name))
        , m_nSize(0)
        , m_pView(MapSharedMemory(m_handle, m_nSize))
    {
    }
    ~CHostView()
    {
        // The size must be the one that mapping reported, so it is kept unchanged for the life of
        // the view.
        UnmapSharedMemory(m_pView, m_nSize);
        CloseSharedMemory(m_handle);
    }
    // A copy would unmap the view and close the handle a second time.
    CHostView(const CHostView&) = delete;
    CHostView& operator=(const CHostView&) = delete;

    SharedMemoryHandle Handle() const { return m_handle; }
    unsigned char* Bytes() const { return static_cast<unsigned char*>(m_pView); }
    std::size_t Size() const { return m_nSize; }

private:
    SharedMemoryHandle m_handle;
    std::size_t m_nSize;
    void* m_pView;
};

TEST(SharedMemoryTest, CreatedObjectIsZeroFilledAndOpenerAndCreatorSeeEachOthersWrites)
{
    const std::wstring name = UniqueName(L"memory");
    // 5000 is no multiple of a page, so the test would notice a size rounded up to whole pages.
    CSharedMemoryObject object(name, 5000);
    ASSERT_TRUE(object.IsValid());
    ASSERT_EQ(object.GetSize(), 5000u);
    EXPECT_TRUE(AllBytesAre(object.GetView(), object.GetSize(), 0));

    CHostView host(name);
    ASSERT_NE(host.Handle(), kNoSharedMemory);
    ASSERT_NE(host.Bytes(), nullptr);
    ASSERT_EQ(host.Size(), 5000u);
    // Two different addresses prove two separate mappings, so the writes below really pass through
    // the shared object and not through one common pointer.
    EXPECT_NE(static_cast<void*>(host.Bytes()), object.GetView());

    auto* created = static_cast<unsigned char*>(object.GetView());
    created[0] = 0x11;
    created[4999] = 0x22;
    host.Bytes()[100] = 0x33;
    EXPECT_EQ(host.Bytes()[0], 0x11);
    EXPECT_EQ(host.Bytes()[4999], 0x22);
    EXPECT_EQ(created[100], 0x33);
}

TEST(SharedMemoryTest, HostMapsTheObjectThatAnotherProcessCreated)
{
    const std::wstring name = UniqueName(L"memory");
    constexpr std::size_t kSize = 64 * 1024;
    CPipe created;
    CPipe answered;
    // The child creates and fills the object, reports through one pipe, then waits on the other
    // until the parent has written its answer. Each side closes the pipe ends it does not use, so
    // that Receive meets end of file and returns false if the other side dies, instead of blocking
    // for good.
    const pid_t child = RunChild([&] {
        created.CloseReadEnd();
        answered.CloseWriteEnd();
        // The object belongs to the body, so its destructor removes the name when the body
        // returns, before RunChild calls _exit, which would run no destructors.
        CSharedMemoryObject object(name, kSize);
        // Separate exit codes tell the parent which step failed: 10 for creation, 11 for the
        // pipes, 12 for the missing answer.
        if (!object.IsValid() || object.GetSize() != kSize) {
            return 10;
        }
        auto* bytes = static_cast<unsigned char*>(object.GetView());
        std::memcpy(bytes, "machine", 7);
        bytes[kSize - 1] = 0xA5;
        if (!created.Send() || !answered.Receive()) {
            return 11;
        }
        return std::memcmp(bytes + 1000, "host", 4) == 0 ? 0 : 12;
    });
    ASSERT_GT(child, 0);
    created.CloseWriteEnd();
    answered.CloseReadEnd();

    ASSERT_TRUE(created.Receive());
    {
        CHostView host(name);
        ASSERT_NE(host.Bytes(), nullptr);
        ASSERT_EQ(host.Size(), kSize);
        EXPECT_EQ(std::memcmp(host.Bytes(), "machine", 7), 0);
        EXPECT_EQ(host.Bytes()[kSize - 1], 0xA5);
        std::memcpy(host.Bytes() + 1000, "host", 4);
        ASSERT_TRUE(answered.Send());
        // The child must have ended before the name is checked, as it removes the name on its way
        // out.
        EXPECT_EQ(WaitForChild(child), 0);

        // The creator's end removed the name; the host's mapping stays usable.
        EXPECT_FALSE(NameExists(name));
        EXPECT_EQ(OpenSharedMemory(name), kNoSharedMemory);
        EXPECT_EQ(std::memcmp(host.Bytes(), "machine", 7), 0);
    }
}

TEST(SharedMemoryTest, OpeningAMissingNameFailsAndNothingIsMapped)
{
    const std::wstring name = UniqueName(L"memory");
    EXPECT_EQ(OpenSharedMemory(name), kNoSharedMemory);
    EXPECT_FALSE(NameExists(name));

    // A value other than 0 shows that a failed mapping sets the size itself.
    std::size_t size = 123;
    EXPECT_EQ(MapSharedMemory(kNoSharedMemory, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(CloseSharedMemory(kNoSharedMemory));
}

TEST(SharedMemoryTest, EmptyObjectIsOpenedButNotMapped)
{
    const std::wstring name = UniqueName(L"memory");
    const std::string objectName = SharedMemoryObjectName(name);
    // Without ftruncate a new object has 0 bytes. Mapping it must fail, yet the handle is valid,
    // which tells an empty object from a missing one.
    const int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);

    const SharedMemoryHandle handle = OpenSharedMemory(name);
    std::size_t size = 123;
    void* view = MapSharedMemory(handle, size);
    EXPECT_NE(handle, kNoSharedMemory);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(CloseSharedMemory(handle));
    EXPECT_FALSE(CloseSharedMemory(handle));

    close(fd);
    // No CSharedMemoryObject owns this name, so the test removes it itself.
    shm_unlink(objectName.c_str());
}

TEST(SharedMemoryTest, NamesWithSlashesAndDotsStayInDevShm)
{
    const std::wstring name = L"../" + UniqueName(L"memory/../x") + L"/..";
    const std::string objectName = SharedMemoryObjectName(name);
    EXPECT_EQ(objectName.rfind('/'), 0u) << objectName;
    EXPECT_EQ(objectName.substr(0, 4), "/%2E") << objectName;

    // This mask would reduce 0600 to 0400, so the mode checked below shows that creation does not
    // depend on the mask. The old mask returns before the first assertion that could leave the
    // test.
    const mode_t previousMask = umask(0277);
    CSharedMemoryObject object(name, 16);
    umask(previousMask);
    ASSERT_TRUE(object.IsValid());

    struct stat info {};
    ASSERT_EQ(stat(DevShmPath(name).c_str(), &info), 0) << DevShmPath(name);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 16);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    CHostView host(name);
    EXPECT_EQ(host.Size(), 16u);
}

TEST(SharedMemoryTest, CreationReplacesAnObjectThatACrashedRunLeft)
{
    const std::wstring name = UniqueName(L"memory");
    const std::string objectName = SharedMemoryObjectName(name);
    // The leftover differs from the new object in size, mode and content (4096 bytes, 0644, 0xFF),
    // so anything taken over from it would show. Its descriptor and mapping stay open to examine
    // it after its name is gone.
    const int stale = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(stale, 0);
    ASSERT_EQ(ftruncate(stale, 4096), 0);
    void* staleView = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, stale, 0);
    ASSERT_NE(staleView, MAP_FAILED);
    std::memset(staleView, 0xFF, 4096);

    {
        CSharedMemoryObject object(name, 100);
        ASSERT_TRUE(object.IsValid());
        EXPECT_EQ(object.GetSize(), 100u);
        EXPECT_TRUE(AllBytesAre(object.GetView(), 100, 0));

        struct stat info {};
        ASSERT_EQ(stat(DevShmPath(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_size, 100);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        struct stat staleInfo {};
        ASSERT_EQ(fstat(stale, &staleInfo), 0);
        // No links left means the old object was unlinked and a new one made, not the old one cut
        // to 100 bytes and cleared.
        EXPECT_EQ(staleInfo.st_nlink, 0u);

        // The old object lives on only in its old mappings.
        static_cast<unsigned char*>(object.GetView())[0] = 1;
        EXPECT_EQ(static_cast<unsigned char*>(staleView)[0], 0xFF);
        CHostView host(name);
        ASSERT_EQ(host.Size(), 100u);
        EXPECT_EQ(host.Bytes()[0], 1);
    }

    munmap(staleView, 4096);
    close(stale);
    EXPECT_FALSE(NameExists(name));
}

TEST(SharedMemoryTest, DestructorRemovesTheName)
{
    const std::wstring name = UniqueName(L"memory");
    {
        CSharedMemoryObject object(name, 1);
        ASSERT_TRUE(object.IsValid());
        EXPECT_TRUE(NameExists(name));
        // Opening works while the creator lives, so the failure after the block is due to its
        // destructor.
        const SharedMemoryHandle handle = OpenSharedMemory(name);
        EXPECT_NE(handle, kNoSharedMemory);
        EXPECT_TRUE(CloseSharedMemory(handle));
    }
    EXPECT_FALSE(NameExists(name));
    EXPECT_EQ(OpenSharedMemory(name), kNoSharedMemory);
}

TEST(SharedMemoryTest, AnObjectOfNoBytesIsNeverMadeAndLeavesNoName)
{
    const std::wstring name = UniqueName(L"memory");
    {
        // The constructor reports failure only through IsValid, with a null view and a size of 0.
        CSharedMemoryObject object(name, 0);
        EXPECT_FALSE(object.IsValid());
        EXPECT_EQ(object.GetView(), nullptr);
        EXPECT_EQ(object.GetSize(), 0u);
    }
    EXPECT_FALSE(NameExists(name));
}

TEST(SharedMemoryTest, ObjectBehindASymbolicLinkIsNotOpened)
{
    const std::wstring name = UniqueName(L"memory");
    const std::wstring target = UniqueName(L"memory target");
    CSharedMemoryObject object(target, 8);
    ASSERT_TRUE(object.IsValid());
    // The link leads to a valid object of 8 bytes, so the refusal is due to the link and not to a
    // missing target.
    ASSERT_EQ(symlink(DevShmPath(target).c_str(), DevShmPath(name).c_str()), 0);

    EXPECT_EQ(OpenSharedMemory(name), kNoSharedMemory);

    // This removes only the link; the target's name goes with its object.
    unlink(DevShmPath(name).c_str());
}

} // namespace
