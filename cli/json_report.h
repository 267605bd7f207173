#pragma once
// The report for scripts: one JSON object a line on standard output, with an "event" member
// ("machine", "setup", "progress", "notice", "result") and stable English keys; texts meant for people are
// in the user's language. A progress line is written only when something in it changed.

#include <ostream>
#include <string>

#include "cli/report.h"
#include "trace/json_object.h"

class CJsonReport final : public IReport {
public:
    explicit CJsonReport(std::ostream& out);

    void Machine(const SMachineReport& machine) override;
    void SetupMachine(const SSetupReport& setup) override;
    void Progress(const SInstallProgress& progress, const FirmwareImage* image) override;
    void Notice(const char* key, const std::wstring& message) override;
    void Result(const SCommandResult& result) override;
    void Version(const SVersionReport& version) override;

private:
    void Write(const CJsonObject& object);

    std::ostream& m_out;
    std::string m_strLastProgress;
};
