/*
 * Keeps the machine's last state word and turns each new reading into a mask of changed fields.
 * Poll reads the state through the derived class, compares it with m_dwLastState, settles a
 * running restart wait and then stores the new word. GetErrorText works from that stored word, so
 * its answer is as old as the last Poll.
 */
#include "updater/firmware_updater.h"

#include <initializer_list>

#include "platform/clock.h"
#include "platform/message.h"
#include "protocol/remote_controller.h"

namespace {

constexpr std::size_t kVersionCompareLength = 4;

// The mode bits when the mode changed; in update mode also every other field that changed.
std::uint32_t ChangeMask(std::uint32_t previous, std::uint32_t current)
{
    // XOR leaves the differing bits set. One differing bit reports its field's whole mask, so the
    // result tells which fields changed, not how.
    const std::uint32_t changed = previous ^ current;
    std::uint32_t mask = (changed & kStateModeMask) != 0 ? kStateModeMask : 0;
    if (StateMode(current) == kModeUpdate) {
        for (const std::uint32_t field : {kStatePhaseMask, kStateProgressMask, kStateUnitMask}) {
            if ((changed & field) != 0) {
                mask |= field;
            }
        }
    }
    return mask;
}

} // namespace

CFirmwareUpdater::CFirmwareUpdater(const std::wstring& modelName)
    : m_strModelName(modelName),
      m_nInstallCount(1),
      m_nInstallStep(0),
      m_bWaiting(false),
      m_dwWaitStart(0),
      m_dwWaitTimeout(kRestartWaitTimeout),
      m_dwLastState(kNoStatus),
      m_bFinished(false)
{
}

CFirmwareUpdater::~CFirmwareUpdater() = default;

bool CFirmwareUpdater::IsUpToDate()
{
    // The comparison covers four characters: \"1.20A\" and \"1.20B\" count as the same version.
    return GetCurrentVersion().substr(0, kVersionCompareLength) ==
           GetInstallVersion().substr(0, kVersionCompareLength);
}

std::uint32_t CFirmwareUpdater::Poll()
{
    const std::uint32_t state = ReadState();
    const std::uint32_t mask = ChangeMask(m_dwLastState, state);
    if (m_bWaiting) {
        // The machine counts as back only after a poll that found it absent; a reading from before
        // it went away does not end the wait.
        const bool machineBack = m_dwLastState == kNoStatus && state != kNoStatus;
        if (machineBack || TicksSince(m_dwWaitStart) > m_dwWaitTimeout) {
            m_bWaiting = false;
        }
    }
    // Stored last, since the mask and the test for the machine's return both need the previous
    // word.
    m_dwLastState = state;
    return mask;
}

void CFirmwareUpdater::ShowInstallVersions()
{
    ShowMessage(L"派生クラスで、インストールするバージョンを表示してください");
}

void CFirmwareUpdater::ShowVersionTable()
{
    ShowMessage(L"派生クラスで、インストールするバージョンと本体のバージョンを表示してください");
}

std::wstring CFirmwareUpdater::GetModelName() const
{
    return m_strModelName;
}

std::wstring CFirmwareUpdater::GetErrorText() const
{
    switch (StatePhase(m_dwLastState)) {
    case 8:
    case 9:
        return L"DATA ERROR";
    case 10:
    case 11:
    case 12:
        return L"DEVICE ERROR";
    default:
        return {};
    }
}

void CFirmwareUpdater::StartRestartWait()
{
    m_bWaiting = true;
    m_dwWaitTimeout = kRestartWaitTimeout;
    m_dwWaitStart = GetTickCount();
}

SLockFileFault CFirmwareUpdater::GetAccessLockFault()
{
    return {};
}
