#pragma once
// The report for people, in the user's language and locale: a block per machine, a progress bar
// per image (drawn again in place on a terminal, a line per change elsewhere), and the outcome on
// standard output when it is a success and on the error output otherwise.

#include <ostream>
#include <string>

#include "cli/report.h"

class CTextReport final : public IReport {
public:
    CTextReport(std::ostream& out, std::ostream& err, bool interactive);

    void Machine(const SMachineReport& machine) override;
    void SetupMachine(const SSetupReport& setup) override;
    void Progress(const SInstallProgress& progress, const FirmwareImage* image) override;
    void Notice(const char* key, const std::wstring& message) override;
    void Result(const SCommandResult& result) override;
    void Version(const SVersionReport& version) override;

private:
    void DrawBar(const std::wstring& line);
    // Ends the line of a bar drawn in place.
    void EndBar();

    std::ostream& m_out;
    std::ostream& m_err;
    const bool m_bInteractive;
    bool m_bBarOpen;
    int m_nBarStep;
    std::wstring m_strLastLine;
    bool m_bFinishingShown;
};
