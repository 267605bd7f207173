#pragma once
// The report of install --all for people: a line per machine with its queue and what it does, all
// of them drawn again in place on a terminal and a line per change elsewhere; at the end the
// summary table, what went wrong with each machine that failed, and the count.

#include <ostream>
#include <string>
#include <vector>

#include "cli/machines_report.h"

class CMachinesTextReport final : public IMachinesReport {
public:
    CMachinesTextReport(std::ostream& out, std::ostream& err, bool interactive);

    void Changed(const std::vector<SMachineRun>& runs) override;
    void Ended(const SMachineRun&) override {}  // the summary tells
    void EndPhase() override;
    void Notice(const char* key, const std::wstring& message) override;
    void Summary(const std::vector<SMachineRun>& runs, int exitCode) override;

private:
    void Redraw(const std::vector<std::wstring>& lines);
    void WriteChanged(const std::vector<std::wstring>& lines);

    std::ostream& m_out;
    std::ostream& m_err;
    const bool m_bInteractive;
    std::vector<std::wstring> m_lines;  // as last written; none at the start of a phase
};
