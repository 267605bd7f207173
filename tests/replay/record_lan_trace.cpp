// Records a whole install over the network (see lan_install.h) against the simulated machine
// program's TCP end, reached through a network queue of a private scheduler. Part of
// scripts/record-traces.
//
//   record_lan_trace TRACE_FILE

#include <iostream>
#include <string>

#include "platform/text.h"
#include "tests/replay/lan_install.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/private_cupsd.h"

namespace {

constexpr const char* kAddress = "127.0.52.251";
constexpr const char* kQueueName = "TRV-61KZ-Net";
// As short as the simulated channel's recordings.
const std::vector<std::string> kQuickMachine = {"--restart-ms", "400", "--write-ms", "600"};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: record_lan_trace TRACE_FILE\n";
        return 2;
    }
    CPrivateCupsd cupsd;
    std::vector<std::string> options = kQuickMachine;
    const std::vector<std::string> lanEnd = LanEndOptions(kAddress);
    options.insert(options.end(), lanEnd.begin(), lanEnd.end());
    CMachineProcess machine(options);
    const SLanPorts ports = ReadyLanPorts(machine);
    if (!cupsd.IsRunning() || !machine.IsReady() ||
        !cupsd.AddQueue(kQueueName, "socket://" + std::string(kAddress) + ":" + std::to_string(ports.data))) {
        std::cerr << "record_lan_trace: the machine or its queue did not come up\n";
        return 1;
    }
    const bool installed = RunLanInstall(Utf8ToWide(kQueueName), ports, argv[1]);
    RemoveAccessLockFile(LanAccessLockName(kAddress));
    return installed ? 0 : 1;
}
