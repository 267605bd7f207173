/*
 * Starts a D-Bus daemon from a configuration written to a new temporary directory, learns its
 * address through a pipe, and can run a mock logind as a client of it. The mock and the queries
 * find the bus through DBUS_SYSTEM_BUS_ADDRESS, not through the object's own address, so a test
 * constructs the bus, passes GetAddress() to UseSystemBus and only then calls StartLogind. Both
 * waits poll, with a new connection for each look. The fixture at the end keeps the variable's
 * earlier value and puts it back.
 */
#include "tests/support/private_system_bus.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/spawn_program.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr const char* kLogindService = "org.freedesktop.login1";

// Allows everything: the bus is this test's alone.
constexpr const char* kBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=SOCKET</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

void Stop(pid_t pid)
{
    // Keeps out -1 and 0, with which kill would signal every process it may, or the caller's whole
    // group. waitpid then blocks until the child has exited, so no zombie is left.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// The first line the program writes to the pipe's read end, or empty when it closes it first.
std::string ReadLine(int fd)
{
    std::string line;
    char c;
    // Reads one byte at a time, so nothing after the newline is taken from the pipe. An end of
    // file or an error ends the line too, with whatever came before it.
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

struct SBusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SMessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, SBusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, SMessageDeleter>;

BusPtr OpenSystemBus()
{
    // sd_bus_open_system makes a new connection and looks at DBUS_SYSTEM_BUS_ADDRESS on each call,
    // so a changed variable counts from the next call on.
    sd_bus* bus = nullptr;
    return BusPtr(sd_bus_open_system(&bus) >= 0 ? bus : nullptr);
}

bool LogindHasTakenItsName()
{
    const BusPtr bus = OpenSystemBus();
    if (!bus) {
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Asks the bus daemon itself, which can answer before the mock is up.
    const int called = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                                          kLogindService);
    sd_bus_error_free(&error);
    const MessagePtr answer(reply);
    // sd-bus stores a D-Bus boolean in an int; a bool would be too small for it.
    int owned = 0;
    return called >= 0 && sd_bus_message_read(reply, "b", &owned) > 0 && owned;
}

} // namespace

CPrivateSystemBus::CPrivateSystemBus()
    : m_busPid(-1)
    , m_logindPid(-1)
{
    std::string directory = (std::filesystem::temp_directory_path() / "trv-system-bus-XXXXXX").string();
    if (!mkdtemp(directory.data())) {
        return;
    }
    m_directory = directory;
    std::string configuration = kBusConfiguration;
    // 6 is the length of SOCKET, so the path replaces just that word in the listen address.
    configuration.replace(configuration.find("SOCKET"), 6, (m_directory / "system_bus_socket").string());
    std::ofstream(m_directory / "bus.conf") << configuration;

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    m_busPid = SpawnProgram({TRV_DBUS_DAEMON, "--nofork", "--nopidfile", "--print-address=1",
                      "--config-file=" + (m_directory / "bus.conf").string()},
                     pipeEnds[1]);
    // The parent's write end must be closed before the read: while it is open, a daemon that exits
    // without printing would never give ReadLine its end of file.
    close(pipeEnds[1]);
    // The daemon tells its address once it listens.
    m_strAddress = m_busPid > 0 ? ReadLine(pipeEnds[0]) : std::string();
    close(pipeEnds[0]);
    if (!IsRunning()) {
        std::cerr << "the private D-Bus daemon did not start\n";
    }
}

CPrivateSystemBus::~CPrivateSystemBus()
{
    // The mock stops first, while the bus it is connected to still runs.
    Stop(m_logindPid);
    Stop(m_busPid);
    if (!m_directory.empty()) {
        // With an error code remove_all reports a failure instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

bool CPrivateSystemBus::StartLogind()
{
    m_logindPid = SpawnProgram({TRV_DBUSMOCK_PYTHON, "-m", "dbusmock", "--template", "logind"});
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // A failed spawn leaves no positive pid, so the loop is skipped and the failure is reported at
    // once.
    while (m_logindPid > 0 && std::chrono::steady_clock::now() < deadline) {
        if (LogindHasTakenItsName()) {
            return true;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    std::cerr << "the mock logind did not start\n";
    return false;
}

std::vector<SLogindInhibitor> CPrivateSystemBus::ListInhibitors() const
{
    std::vector<SLogindInhibitor> inhibitors;
    const BusPtr bus = OpenSystemBus();
    if (!bus) {
        return inhibitors;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(bus.get(), kLogindService, "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply, "");
    sd_bus_error_free(&error);
    const MessagePtr answer(reply);
    if (called < 0 || sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(ssssuu)") <= 0) {
        return inhibitors;
    }
    // The pointers lead into the reply, which answer keeps alive; push_back copies the text into
    // strings. uid and pid are read because the signature has them, and then dropped.
    const char* fields[4];
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    while (sd_bus_message_read(reply, "(ssssuu)", &fields[0], &fields[1], &fields[2], &fields[3], &uid, &pid) > 0) {
        inhibitors.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return inhibitors;
}

bool CPrivateSystemBus::WaitForInhibitorCount(std::size_t count, std::uint32_t timeoutMilliseconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // The count must match exactly: with three inhibitors held, a wait for two goes on. The list
    // is asked for before the clock is checked, so even a zero timeout gets one look.
    while (ListInhibitors().size() != count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

namespace {

constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";

} // namespace

void CSystemBusTest::SetUp()
{
    // The optional tells a variable that was not set, which TearDown unsets again, from one set to
    // an empty string, which it restores.
    if (const char* value = std::getenv(kSystemBusVariable)) {
        m_saved = value;
    }
}

void CSystemBusTest::TearDown()
{
    if (m_saved) {
        setenv(kSystemBusVariable, m_saved->c_str(), 1);
    } else {
        unsetenv(kSystemBusVariable);
    }
}

void CSystemBusTest::UseSystemBus(const std::string& address)
{
    setenv(kSystemBusVariable, address.c_str(), 1);
}
