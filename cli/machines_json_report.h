#pragma once
// The report of install --all for scripts: each machine's result line as its own installer wrote
// it, with the machine's "queue" after its "event" member (one made here for a machine whose
// installer gave none), then one "summary" object with every machine's queue, versions and outcome.

#include <ostream>
#include <string>
#include <vector>

#include "cli/machines_report.h"
#include "trace/json_object.h"

class CMachinesJsonReport final : public IMachinesReport {
public:
    explicit CMachinesJsonReport(std::ostream& out);

    void Changed(const std::vector<SMachineRun>&) override {}  // the results tell
    void Ended(const SMachineRun& run) override;
    void EndPhase() override {}
    void Notice(const char* key, const std::wstring& message) override;
    void Summary(const std::vector<SMachineRun>& runs, int exitCode) override;

private:
    void Write(const std::string& line);

    std::ostream& m_out;
};

// The result line of the run with its queue in it.
std::string TaggedResultLine(const SMachineRun& run);
