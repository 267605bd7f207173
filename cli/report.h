#pragma once
// What the terminal front end tells: the machines it checked, the install as it goes, notices
// while it runs, and how the command came out; for people (CTextReport) or as JSON lines for
// scripts (CJsonReport).

#include <string>
#include <vector>

#include "transport/linux/usb_device_lookup.h"
#include "updater/install_session.h"

struct SMachineReport {
    std::wstring queue;
    std::wstring connection;
    SMachineCheck check;
    bool withStatus;  // the check's conclusion too (the list); a command says it in its result
};

// What setup did, or would do, for one TRV-61KZ on USB.
enum class SetupAction {
    kPresent,            // a queue already leads to the machine; left as it is
    kCreated,
    kWouldCreate,        // --dry-run
    kNotAllowed,         // the scheduler refused this user the right to create it
    kFailed,
    kNoQueuePossible  // no queue can lead to the device
};

struct SSetupReport {
    SUsbDevice machine;
    FailureCause access;  // kNone when this user may open the machine
    std::wstring queue;   // empty with kNoQueuePossible
    std::string deviceUri;
    SetupAction action;
};

struct SCommandResult {
    const char* command;  // "list", "check", "install" or "setup"; null when the command line was wrong
    const char* outcome;  // a stable key: "installed", "up-to-date", "no-machine", ...
    int exitCode;
    std::wstring message;  // in the user's language; may be empty
    const SInstallResult* install = nullptr;  // after an install was started
    FailureCause cause = FailureCause::kNone;  // why the machine or the queues could not be reached
};

// The installer's version and the images it carries.
struct SVersionReport {
    std::wstring version;      // as the About box shows it: "3.10"
    std::wstring fileVersion;  // "3.1.0.0"
    std::vector<FirmwareImage> images;  // in the order of the image table
};

class IReport {
public:
    virtual ~IReport() = default;
    virtual void Machine(const SMachineReport& machine) = 0;
    virtual void SetupMachine(const SSetupReport& setup) = 0;
    // image: the image in work, null when it is not known.
    virtual void Progress(const SInstallProgress& progress, const FirmwareImage* image) = 0;
    virtual void Notice(const char* key, const std::wstring& message) = 0;
    virtual void Result(const SCommandResult& result) = 0;
    virtual void Version(const SVersionReport& version) = 0;
};
