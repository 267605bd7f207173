// The sleep inhibitor against a mock logind on a private bus, and where no logind answers.

#include "platform/sleep_inhibitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/private_system_bus.h"

namespace {

using testing::ElementsAre;

constexpr const wchar_t* kWho = L"TRV-61KZ Firmware Installer";
constexpr const wchar_t* kWhy = L"Installing firmware into the machine";
const SLogindInhibitor kOurInhibitor = {"sleep", "TRV-61KZ Firmware Installer", "Installing firmware into the machine",
                                        "block"};
// logind sees a lock go when the last copy of its descriptor is closed; the mock notices that in
// its own main loop.
constexpr std::uint32_t kReleaseTimeoutMilliseconds = 10000;

class SleepInhibitorTest : public CSystemBusTest {};

class SleepInhibitorWithLogindTest : public SleepInhibitorTest {
protected:
    void SetUp() override
    {
        SleepInhibitorTest::SetUp();
        ASSERT_TRUE(m_bus.IsRunning());
        UseSystemBus(m_bus.GetAddress());
        ASSERT_TRUE(m_bus.StartLogind());
    }

    CPrivateSystemBus m_bus;
};

TEST_F(SleepInhibitorWithLogindTest, HoldsASleepLockWhileItLivesAndLetsGoAfter)
{
    {
        CSleepInhibitor inhibitor(kWho, kWhy);
        EXPECT_TRUE(inhibitor.IsHeld());
        EXPECT_THAT(m_bus.ListInhibitors(), ElementsAre(kOurInhibitor));
    }
    EXPECT_TRUE(m_bus.WaitForInhibitorCount(0, kReleaseTimeoutMilliseconds));
}

// The process's open descriptors: a connection left open, or a descriptor closed twice, shows.
std::size_t OpenDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The inhibitor keeps one descriptor and nothing else. A second Release must not close the
// descriptor its number was given to since, here that of the next inhibitor.
TEST_F(SleepInhibitorWithLogindTest, ReleaseLetsGoOnceAndLeavesOtherLocksAlone)
{
    CSleepInhibitor other(L"other", L"other reason");
    ASSERT_TRUE(other.IsHeld());
    const std::size_t before = OpenDescriptorCount();
    {
        CSleepInhibitor inhibitor(kWho, kWhy);
        ASSERT_TRUE(inhibitor.IsHeld());
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.IsHeld());
        EXPECT_EQ(OpenDescriptorCount(), before);

        CSleepInhibitor next(L"next", L"takes the freed descriptor number");
        ASSERT_TRUE(next.IsHeld());
        inhibitor.Release();
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
        EXPECT_TRUE(m_bus.WaitForInhibitorCount(2, kReleaseTimeoutMilliseconds));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_TRUE(m_bus.WaitForInhibitorCount(1, kReleaseTimeoutMilliseconds));
    EXPECT_THAT(m_bus.ListInhibitors(), ElementsAre(SLogindInhibitor{"sleep", "other", "other reason", "block"}));
}

// A socket that takes connections and never answers, as a hung bus daemon.
class CSilentBus {
public:
    explicit CSilentBus(const std::filesystem::path& path)
        : m_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        m_bListening = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       listen(m_fd, 4) == 0;
    }
    ~CSilentBus() { close(m_fd); }
    CSilentBus(const CSilentBus&) = delete;
    CSilentBus& operator=(const CSilentBus&) = delete;

    bool IsListening() const { return m_bListening; }

private:
    int m_fd;
    bool m_bListening;
};

enum class Bus { kNone, kWithoutLogind, kSilent };

// Where no logind answers, the inhibitor holds nothing, nothing fails, and the wait is bounded by
// its own time-out rather than the bus library's (25 s for a call, longer for a hung handshake).
TEST_F(SleepInhibitorTest, GoesOnWithoutALockWhereNoLogindAnswers)
{
    constexpr auto kBound = std::chrono::seconds(10);
    for (const Bus bus : {Bus::kNone, Bus::kWithoutLogind, Bus::kSilent}) {
        CPrivateSystemBus privateBus;
        ASSERT_TRUE(privateBus.IsRunning());
        const std::filesystem::path socketPath =
            std::filesystem::temp_directory_path() / ("trv-silent-bus-" + std::to_string(getpid()));
        std::filesystem::remove(socketPath);
        CSilentBus silent(socketPath);
        ASSERT_TRUE(silent.IsListening());
        switch (bus) {
        case Bus::kNone:
            UseSystemBus("unix:path=" + (socketPath.string() + ".none"));
            break;
        case Bus::kWithoutLogind:
            UseSystemBus(privateBus.GetAddress());
            break;
        case Bus::kSilent:
            UseSystemBus("unix:path=" + socketPath.string());
            break;
        }

        const std::size_t descriptors = OpenDescriptorCount();
        const auto start = std::chrono::steady_clock::now();
        CSleepInhibitor inhibitor(kWho, kWhy);
        EXPECT_FALSE(inhibitor.IsHeld()) << static_cast<int>(bus);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << static_cast<int>(bus);
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << static_cast<int>(bus);
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.IsHeld()) << static_cast<int>(bus);
        std::filesystem::remove(socketPath);
    }
}

} // namespace
