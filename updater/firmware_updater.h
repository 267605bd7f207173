#pragma once
// The firmware updater as the wizard sees the machine: it follows the machine's state word, says
// what changed, and leaves the model-specific work (versions, errors, the install) to a derived
// class. All of it runs on the user-interface thread; it holds no lock and starts no thread.

#include <cstdint>
#include <string>

#include "platform/named_lock.h"
#include "protocol/state_word.h"

// How long the machine may stay away after a start or continue request before its absence
// counts as a lost connection.
inline constexpr std::uint32_t kRestartWaitTimeout = 10000;

class CFirmwareUpdater {
public:
    explicit CFirmwareUpdater(const std::wstring& modelName);
    CFirmwareUpdater(const CFirmwareUpdater&) = delete;
    CFirmwareUpdater& operator=(const CFirmwareUpdater&) = delete;

    // Whether the machine's version is the install version (first four characters).
    virtual bool IsUpToDate();
    virtual bool GetErrorCode(std::uint16_t& first, std::uint16_t& second) = 0;
    virtual std::wstring GetCurrentVersion() = 0;
    virtual std::wstring GetInstallVersion() = 0;
    virtual bool StartInstall() = 0;
    // Reads the state word once: the change mask against the previous one (the mode bits when
    // the mode changed; in update mode also the phase, progress and unit bits that changed), and
    // the end of a restart wait when the machine is back or the wait has run out.
    virtual std::uint32_t Poll();
    // Diagnostics, shown through the program's message function.
    virtual void ShowInstallVersions();
    virtual void ShowVersionTable();
    virtual ~CFirmwareUpdater();
    virtual std::uint32_t ReadState() = 0;
    virtual void ContinueUpdate(std::uint32_t value) = 0;
    // Why the machine cannot be reached although it is there: its access lock file cannot be
    // opened. kNone unless the derived updater's connection tells.
    virtual SLockFileFault GetAccessLockFault();

    std::wstring GetModelName() const;
    // "DATA ERROR" or "DEVICE ERROR" for the error phases that have a text, else empty.
    std::wstring GetErrorText() const;

    std::uint32_t GetLastState() const { return m_dwLastState; }
    int GetInstallCount() const { return m_nInstallCount; }
    int GetInstallStep() const { return m_nInstallStep; }
    bool IsWaiting() const { return m_bWaiting; }
    bool IsFinished() const { return m_bFinished; }

protected:
    // Starts the wait for the machine to restart.
    void StartRestartWait();

    std::wstring m_strModelName;
    int m_nInstallCount;
    int m_nInstallStep;
    bool m_bWaiting;
    std::uint32_t m_dwWaitStart;
    std::uint32_t m_dwWaitTimeout;
    std::uint32_t m_dwLastState;
    bool m_bFinished;
};
