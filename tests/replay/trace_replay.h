#pragma once
// A recorded trace played back: the simulated machine program replays the machine's side of the
// trace (over the simulator channel, or over its TCP end for a trace taken on the network) while an
// installer runs against it and records a trace of its own, which the test compares with the
// recording. The machine is named after this test process, in its simulator namespace; a trace
// taken on the network is served on the loopback address given.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/replay/recorded_trace.h"
#include "tests/support/machine_process.h"
#include "tests/support/private_cupsd.h"

class CTraceReplay {
public:
    // Starts the scheduler (before any thread of the test), and makes a folder of the process's own
    // for the replay's files (the installer's trace and lock), which goes with the object.
    CTraceReplay(std::filesystem::path trace, std::string lanAddress);
    ~CTraceReplay();
    CTraceReplay(const CTraceReplay&) = delete;
    CTraceReplay& operator=(const CTraceReplay&) = delete;

    const CRecordedTrace& Recording() const { return m_recording; }
    // Starts the machine replaying the trace as the device named; false when it did not come up.
    bool StartMachine(const std::string& deviceName);
    CMachineProcess& Machine() { return *m_pMachine; }
    // The machine's "diverged" events: requests that changed the machine but differ from the
    // recording.
    std::vector<std::string> Divergences() const;

    // The machine's queue, named as the device, and against it the terminal front end, run as a
    // user runs `trv61kz-install install --simulator --yes --trace FILE QUEUE` (or, for a trace
    // taken on the network, the LAN controller's whole install): the trace the run recorded.
    CRecordedTrace RunInstaller();
    // Where the installer, run in this process, writes its trace.
    std::filesystem::path OwnTracePath() const { return m_workFolder / "replayed.jsonl"; }

private:
    CRecordedTrace RunTerminalFrontEnd();
    CRecordedTrace RunLanInstall();

    const std::filesystem::path m_trace;
    const std::filesystem::path m_workFolder;
    const std::string m_strLanAddress;
    const CRecordedTrace m_recording;
    CPrivateCupsd m_cupsd;
    std::string m_strDeviceName;
    std::unique_ptr<CMachineProcess> m_pMachine;
};
