#pragma once
// The simulated machine a wizard test walks against: started under the wizard's device name with
// short restarts and writes, and read from its own log once the log has caught up.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/machine_process.h"

using MachineOptions = std::vector<std::string>;

class CWizardMachine {
public:
    explicit CWizardMachine(std::string deviceName);

    // The options come after the short restarts and writes and may change them.
    bool Start(const MachineOptions& options);
    void Stop();
    CMachineProcess& Process() { return *m_pProcess; }

    // "unit kind version outcome" of every image it was given, and how many requests of the code
    // it received, once its log has caught up.
    std::vector<std::string> ImagesTaken();
    int RequestCount(int code);

private:
    void CatchUp();

    std::string m_strDeviceName;
    std::unique_ptr<CMachineProcess> m_pProcess;
};
