/*
 * Plays a recorded trace against an installer and returns the trace that run leaves. StartMachine
 * must succeed before RunInstaller, which uses the device name and dereferences the machine
 * process that it sets. Whether the recording was taken over the LAN decides the machine's
 * options, the queue's URI, the installer that runs and the lock file the destructor removes.
 */
#include "tests/replay/trace_replay.h"

#include <system_error>
#include <utility>

#include <unistd.h>

#include "platform/text.h"
#include "tests/cli/cli_run.h"
#include "tests/replay/lan_install.h"
#include "tests/support/access_lock_file.h"
#include "trace/trace_log.h"

namespace {

constexpr const char* kUsbMachineUri = "usb://KOVALTA/TRV-61KZ?serial=KZ61000001";

} // namespace

CTraceReplay::CTraceReplay(std::filesystem::path trace, std::string lanAddress)
    : m_trace(std::move(trace))
    , m_workFolder(std::filesystem::temp_directory_path() / ("trv-replay-" + std::to_string(getpid())))
    , m_strLanAddress(std::move(lanAddress))
    , m_recording(m_trace)
{
    std::filesystem::create_directories(m_workFolder);
}

CTraceReplay::~CTraceReplay()
{
    // The machine goes before its lock file and the work folder are removed; left to member
    // destruction, it would go after them.
    m_pMachine.reset();
    RemoveAccessLockFile(m_recording.IsOverLan() ? LanAccessLockName(m_strLanAddress) : Utf8ToWide(m_strDeviceName));
    // With an error code, a failed removal does not throw, which would end the process from inside
    // a destructor.
    std::error_code error;
    std::filesystem::remove_all(m_workFolder, error);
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
    return m_pMachine->IsReady();
}

std::vector<std::string> CTraceReplay::Divergences() const
{
    return m_pMachine ? m_pMachine->Events("diverged") : std::vector<std::string>{};
}

CRecordedTrace CTraceReplay::RunInstaller()
{
    const std::string uri = m_recording.IsOverLan()
                                ? "socket://" + m_strLanAddress + ":" + std::to_string(ReadyLanPorts(*m_pMachine).data)
                                : kUsbMachineUri;
    // Without a scheduler or queue no installer runs, and the caller gets a trace built from an
    // empty path.
    if (!m_cupsd.IsRunning() || !m_cupsd.AddQueue(m_strDeviceName, uri)) {
        return CRecordedTrace(std::filesystem::path());
    }
    return m_recording.IsOverLan() ? RunLanInstall() : RunTerminalFrontEnd();
}

// In this process, with an installer lock of its own, so that replays run side by side.
CRecordedTrace CTraceReplay::RunTerminalFrontEnd()
{
    SCliSettings settings;
    settings.lockDirectory = m_workFolder.string();
    RunCli(settings, {L"install", L"--simulator", L"--yes", L"--trace", OwnTracePath().wstring(),
                      Utf8ToWide(m_strDeviceName)});
    StopTraceFile();
    return CRecordedTrace(OwnTracePath());
}

// The global qualifier below is needed: inside the class, the plain name would find this member,
// not the free function.
CRecordedTrace CTraceReplay::RunLanInstall()
{
    ::RunLanInstall(Utf8ToWide(m_strDeviceName), ReadyLanPorts(*m_pMachine), OwnTracePath());
    return CRecordedTrace(OwnTracePath());
}
