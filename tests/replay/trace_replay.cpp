#include "tests/replay/trace_replay.h"

#include <chrono>
#include <thread>

#include "platform/child_process.h"
#include "platform/text.h"
#include "tests/replay/lan_install.h"
#include "tests/support/access_lock_file.h"

namespace {

constexpr const char* kUsbMachineUri = "usb://KOVALTA/TRV-61KZ?serial=KZ61000001";
// Longer than any committed trace takes: a machine that never comes back keeps the installer
// waiting for its restart wait, ten seconds.
constexpr auto kInstallerTimeout = std::chrono::seconds(120);

// Waits for the program, reading its output; false when it did not end in time.
bool WaitUntilEnded(CChildProcess& program)
{
    const auto deadline = std::chrono::steady_clock::now() + kInstallerTimeout;
    std::string output;
    while (program.ReadOutput(output) && std::chrono::steady_clock::now() < deadline) {
        CChildProcess::WaitForOutput({&program}, 1000);
    }
    int exitStatus = -1;
    while (!program.TryWait(exitStatus)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

CTraceReplay::CTraceReplay(std::filesystem::path trace, std::filesystem::path workFolder, std::string lanAddress)
    : m_trace(std::move(trace))
    , m_workFolder(std::move(workFolder))
    , m_strLanAddress(std::move(lanAddress))
    , m_recording(m_trace)
{
}

CTraceReplay::~CTraceReplay()
{
    m_pMachine.reset();
    RemoveAccessLockFile(m_recording.IsOverLan() ? LanAccessLockName(m_strLanAddress) : Utf8ToWide(m_strDeviceName));
}

bool CTraceReplay::StartMachine(const std::string& deviceName)
{
    m_strDeviceName = deviceName;
    std::vector<std::string> arguments = {"--replay", m_trace.string()};
    if (m_recording.IsOverLan()) {
        const std::vector<std::string> lanEnd = LanEndOptions(m_strLanAddress);
        arguments.insert(arguments.end(), lanEnd.begin(), lanEnd.end());
    } else {
        arguments.insert(arguments.end(), {"--name", deviceName});
    }
    m_pMachine = std::make_unique<CMachineProcess>(arguments);
    if (!m_cupsd.IsRunning() || !m_pMachine->IsReady()) {
        return false;
    }
    const std::string uri = m_recording.IsOverLan()
                                ? "socket://" + m_strLanAddress + ":" + std::to_string(ReadyLanPorts(*m_pMachine).data)
                                : kUsbMachineUri;
    return m_cupsd.AddQueue(deviceName, uri);
}

std::vector<std::string> CTraceReplay::Divergences() const
{
    return m_pMachine ? m_pMachine->Events("diverged") : std::vector<std::string>{};
}

CRecordedTrace CTraceReplay::RunInstaller()
{
    return m_recording.IsOverLan() ? RunLanInstall() : RunTerminalFrontEnd();
}

CRecordedTrace CTraceReplay::RunTerminalFrontEnd()
{
    SSpawnOptions options;
    options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    CChildProcess installer({TRV_INSTALL_PATH, "install", "--simulator", "--yes", "--trace", OwnTracePath().string(),
                             m_strDeviceName},
                            options);
    if (!installer.IsStarted() || !WaitUntilEnded(installer)) {
        return CRecordedTrace(std::filesystem::path());
    }
    return CRecordedTrace(OwnTracePath());
}

CRecordedTrace CTraceReplay::RunLanInstall()
{
    ::RunLanInstall(Utf8ToWide(m_strDeviceName), ReadyLanPorts(*m_pMachine), OwnTracePath());
    return CRecordedTrace(OwnTracePath());
}
