#pragma once
// A D-Bus daemon of one test's own, in a temporary directory, to stand in for the system bus, with a
// mock logind on it when asked (python3-dbusmock's logind template). Point DBUS_SYSTEM_BUS_ADDRESS at
// GetAddress() before starting the mock. The destructor stops what it started.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct SLogindInhibitor {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;

    bool operator==(const SLogindInhibitor&) const = default;
};

class CPrivateSystemBus {
public:
    CPrivateSystemBus();
    ~CPrivateSystemBus();
    CPrivateSystemBus(const CPrivateSystemBus&) = delete;
    CPrivateSystemBus& operator=(const CPrivateSystemBus&) = delete;

    bool IsRunning() const { return !m_strAddress.empty(); }
    const std::string& GetAddress() const { return m_strAddress; }

    // Starts the mock logind on the bus DBUS_SYSTEM_BUS_ADDRESS names, and waits until it has taken
    // logind's name; false when it did not.
    bool StartLogind();
    // The inhibitors the mock logind holds, asked over DBUS_SYSTEM_BUS_ADDRESS's bus.
    std::vector<SLogindInhibitor> ListInhibitors() const;
    // Waits until the mock logind holds count inhibitors; false after the timeout.
    bool WaitForInhibitorCount(std::size_t count, std::uint32_t timeoutMilliseconds) const;

private:
    std::filesystem::path m_directory;
    std::string m_strAddress;
    pid_t m_busPid;
    pid_t m_logindPid;
};

// A test that points this process's system bus at a bus of its own (UseSystemBus) and puts the
// variable back afterwards.
class CSystemBusTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void UseSystemBus(const std::string& address);

private:
    std::optional<std::string> m_saved;
};
