#pragma once
// The simulated TRV-61KZ itself, with no link attached: the status pair, the vendor requests of
// the command protocol, the identity and device ID, the update mode with its phases, the images it
// receives and the versions they leave behind. A link end (shared memory, TCP) turns its transfers
// into calls of this class; the model does not know which end calls it.
//
// Time comes from the clock given, so tests move it by hand.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "machine/image_stream.h"
#include "machine/machine.h"
#include "machine/machine_image.h"
#include "machine/machine_log.h"
#include "machine/machine_scenario.h"
#include "platform/clock.h"
#include "protocol/remote_request.h"

// Fields of the state word and the flags word of the status pair.
inline constexpr std::uint32_t kModeNormal = 0;
inline constexpr std::uint32_t kModeUpdate = 8;
inline constexpr std::uint32_t kPhaseIdle = 0;
inline constexpr std::uint32_t kPhaseReady = 1;
inline constexpr std::uint32_t kPhaseTaking = 2;
inline constexpr std::uint32_t kPhaseWritten = 6;
inline constexpr std::uint32_t kPhaseDataError = 8;
// Word 1 of the information block while the machine is settling.
inline constexpr std::uint32_t kInfoSettling = 0x04;
inline constexpr std::size_t kInfoBlockSize = 56;

// How long a command keeps the running flag, how long after its cause a restart begins, and how
// long a machine back from a restart settles.
inline constexpr std::uint32_t kCommandRunningMilliseconds = 50;
inline constexpr std::uint32_t kRestartDelayMilliseconds = 100;
inline constexpr std::uint32_t kSettleMilliseconds = 500;

class CMachineModel final : public IMachine {
public:
    CMachineModel(const MachineScenario& scenario, IClock& clock, CMachineLog& log);
    CMachineModel(const CMachineModel&) = delete;
    CMachineModel& operator=(const CMachineModel&) = delete;

    void Update() override;
    std::optional<std::uint32_t> MillisecondsToNextChange() override;

    // False while a restart or an outage keeps the machine away.
    bool IsAttached() const override { return m_bAttached; }
    // True while an image is being written.
    bool IsBulkOutHeld() const override;
    // The machine goes away for the restart time and comes back as it was (a loose cable).
    void GoAway(const std::string& reason) override;

    std::vector<std::uint8_t> VendorRead(std::uint16_t code, std::size_t length) override;
    void VendorWrite(std::uint16_t code, const std::vector<std::uint8_t>& data) override;
    std::vector<std::uint8_t> ReadDeviceId(std::size_t length) override;
    std::vector<std::uint8_t> BulkIn(std::size_t length) override;
    // A raw print job; in update mode an image.
    void BulkOut(const std::uint8_t* data, std::size_t length) override;
    // An empty path stands for the image on offer.
    bool ReceiveOutputFile(const std::wstring& path) override;
    // A job without bytes is no image.
    void ReceiveJob(const std::vector<std::uint8_t>& bytes) override;

    std::uint32_t GetState() const;
    std::uint32_t GetFlags() const;
    std::string GetVersionText(int unit) const { return m_versions.at(static_cast<std::size_t>(unit)); }

private:
    enum Timer { kCommandEnd, kRestartStart, kOutageEnd, kSettleEnd, kWriteEnd, kImageAway, kTimerCount };
    enum class CommandAction { kNone, kIdentity, kRestart };
    struct RestartTarget {
        bool updateMode;
        std::uint32_t unit;
    };

    void Schedule(Timer timer, std::uint32_t delay);
    // The time with the scenario's random extra added.
    std::uint32_t Jittered(std::uint32_t milliseconds);
    std::optional<Timer> DueTimer(std::uint32_t now) const;
    void Fire(Timer timer);
    void EndCommand();
    void StartRestart();
    void EndOutage();
    void EndSettling();
    // Phase 1: ready for the image of the unit in work.
    void EnterReadyPhase();
    void EndWrite();
    // Away for the restart time, as it is.
    void LeaveFor(const std::string& reason);

    std::vector<std::uint8_t> StatusReply() const;
    std::vector<std::uint8_t> ProbeReply() const;
    std::vector<std::uint8_t> FetchReply(std::size_t length);
    std::vector<std::uint8_t> InfoBlock() const;
    bool HandleWrite(std::uint16_t code, const std::vector<std::uint8_t>& data);
    bool QueryVersionText(std::uint32_t number);
    bool StartImageUpdate(const std::vector<std::uint8_t>& data);
    bool ContinueImageUpdate(const std::vector<std::uint8_t>& data);
    void StartCommand(CommandAction action);
    std::string IdentityText() const;

    enum class JobFate { kArrives, kAborted, kRefused };

    bool IsTakingImages() const;
    // Counts a print job and tells what becomes of it: refused at the handover (only where the
    // handover can be refused), or accepted and then aborted by the spooler, so that the machine
    // never sees it.
    JobFate CountJob(const std::string& description, bool refusable);
    // An image arriving as its bytes: damaged on the way when a fault says so, then checked.
    void TakeBytes(std::vector<std::uint8_t> bytes);
    // What a fault does to the bytes of the next image on the way; a description of it, or empty.
    std::string DamageOnTheWay(std::vector<std::uint8_t>& bytes) const;
    void TakeImage(const MachineImage& image, const std::vector<std::uint8_t>& bytes, bool offered,
                   const std::string& damage = {});
    MachineImage OfferedImage() const;
    std::string CurrentToken(std::uint32_t unit, ImageKind kind) const;
    std::uint32_t Progress() const;

    void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) const;
    void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) const;
    std::uint32_t Get32(const std::uint8_t* bytes) const;

    MachineScenario m_scenario;
    IClock& m_clock;
    CMachineLog& m_log;

    std::array<std::string, 2> m_versions;
    std::array<std::string, 2> m_offers;
    // Versions written in update mode, in force after the next restart into normal mode.
    std::array<std::array<std::optional<std::string>, 2>, 2> m_written;

    std::uint32_t m_dwMode = kModeNormal;
    std::uint32_t m_dwPhase = kPhaseIdle;
    std::uint32_t m_dwUnit = 0;
    std::uint32_t m_dwProgress = 0;
    bool m_bAttached = true;
    bool m_bSettling = false;
    bool m_bFailed = false;
    bool m_bRunning = false;
    std::vector<std::uint8_t> m_reply;
    std::vector<std::uint8_t> m_bulkIn;

    CommandAction m_commandAction = CommandAction::kNone;
    RestartTarget m_restartTarget{false, 0};
    // What the machine comes back as when its outage ends; nothing for an outage without restart.
    std::optional<RestartTarget> m_returnTarget;
    unsigned m_nRestarts = 0;
    unsigned m_nImages = 0;
    unsigned m_nJobs = 0;
    CImageStream m_stream;
    MachineImage m_writing;
    std::uint32_t m_dwWriteStart = 0;
    std::uint32_t m_dwWriteDuration = 0;
    std::minstd_rand m_random{std::random_device{}()};

    std::array<std::optional<std::uint32_t>, kTimerCount> m_deadlines;
    // The time the current change happens at: the clock for a request, the deadline for a timer.
    std::uint32_t m_dwNow;
};
