#include "tests/support/wizard_machine.h"

#include "tests/support/machine_log.h"

namespace {

// Restarts long enough for the service to see the machine away, writes of about one poll.
const MachineOptions kQuickMachine = {"--restart-ms", "700", "--write-ms", "300"};
constexpr std::uint32_t kMachineLogLimit = 5000;
// The changer unit's version is read to catch up with the log: it is never blank in these tests.
constexpr int kSyncUnit = 1;

} // namespace

CWizardMachine::CWizardMachine(std::string deviceName)
    : m_strDeviceName(std::move(deviceName))
{
}

bool CWizardMachine::Start(const MachineOptions& options)
{
    MachineOptions arguments = {"--name", m_strDeviceName};
    arguments.insert(arguments.end(), kQuickMachine.begin(), kQuickMachine.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    m_pProcess = std::make_unique<CMachineProcess>(arguments);
    return m_pProcess->IsReady();
}

void CWizardMachine::Stop()
{
    if (m_pProcess) {
        m_pProcess->Stop();
    }
}

std::vector<std::string> CWizardMachine::ImagesTaken()
{
    CatchUp();
    return ImagesTakenBy(*m_pProcess);
}

int CWizardMachine::RequestCount(int code)
{
    CatchUp();
    return RequestsReceived(*m_pProcess, code);
}

// The log comes through a pipe in order: once the machine has logged a version read made now,
// everything it did before is in the log. A machine that is away has nothing more to log.
void CWizardMachine::CatchUp()
{
    CatchUpWithMachineLog(*m_pProcess, kSyncUnit, kMachineLogLimit);
}
