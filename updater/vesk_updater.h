#pragma once
// The TRV-61KZ's updater: the four images it carries, the version check against the machine (never
// a downgrade), and the install sequence that hands the marked images to the machine one after
// another as the machine's phase moves on. It reaches the machine only through the controller
// service's free functions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "updater/firmware_image.h"
#include "updater/firmware_updater.h"

// A request to the machine whose result said it failed.
enum class UpdateRequest { kStart, kSendImage, kContinue, kFinish };

class CVeskUpdater : public CFirmwareUpdater {
public:
    // Connects the service to the device unless its monitor already runs.
    CVeskUpdater(const std::wstring& deviceName, int connectionType);
    ~CVeskUpdater() override;

    bool IsUpToDate() override;
    bool GetErrorCode(std::uint16_t& first, std::uint16_t& second) override;
    // The main unit's firmware version in normal mode or update phase 0 of unit 0, "----" while
    // the machine waits for an image, else empty.
    std::wstring GetCurrentVersion() override;
    std::wstring GetInstallVersion() override;
    bool StartInstall() override;
    // The base's poll, then the install steps; the change mask unchanged.
    std::uint32_t Poll() override;
    void ShowInstallVersions() override;
    void ShowVersionTable() override;
    std::uint32_t ReadState() override;
    // The continue request, which ends the work on the image sent before it, then the restart wait.
    void ContinueUpdate(std::uint32_t value) override;
    SLockFileFault GetAccessLockFault() override;

    // Fills the image table from the program's images; false when one is missing.
    bool LoadImages();
    // The machine's version token for an image: the firmware half (characters 0 to 3) or the boot
    // half (5 to 8) of the unit's version text; empty without a machine.
    std::wstring GetMachineVersion(int unitId, bool isMain);
    // Marks every image whose version is above the machine's (or that is forced) and counts them;
    // false, with the count 0 and nothing marked, when a version cannot be read.
    bool CheckVersions();
    // Sends one marked image whole, named after the program; true without sending when unmarked,
    // false for an image the program does not carry.
    bool SendImage(FirmwareImage& image);
    // Starts the next marked image, or marks the install finished; after a stop request it ends
    // the install stopped instead of starting another image.
    void AdvanceToNextImage();
    // Lets the image in work be written, then starts no further image: the install ends stopped,
    // with no install running, while marked images are left, and finished as usual when none is.
    void StopAfterCurrentImage() { m_bStopRequested = true; }
    bool IsStopped() const { return m_bStopped; }
    // The machine takes or writes an image it was sent, or has written it and waits for the
    // request that follows it (the next image's or the finish request).
    bool IsImageInWork() const;
    // Hands the image last handed over (or tried) to the machine once more; false when there is
    // none or the hand-over fails.
    bool SendImageAgain();
    // The request that failed since the last call, if one did; forgets it.
    std::optional<UpdateRequest> TakeFailedRequest();
    // Images handed over in this run, and of those the ones the machine reported written.
    int GetImagesSent() const;
    int GetImagesWritten() const;
    // The row of the image last handed over (or tried); -1 before the first.
    int GetImageInWork() const { return m_nImageInWork; }
    // Successful hand-overs in this run, the same image's again included.
    int GetHandOverCount() const { return m_nHandOvers; }

    // Before the first page: no install running.
    void SetCurrentImage(int index) { m_nCurrentImage = index; }
    int GetCurrentImage() const { return m_nCurrentImage; }
    const std::array<FirmwareImage, 4>& GetImages() const { return m_images; }
    bool IsResuming() const { return m_bResuming; }

private:
    // Sends the unit's firmware the machine is already waiting for, without a start request.
    bool ResumeUpdate(int unitId);
    bool IsInstallRunning() const;
    void OnResumedImageWritten();
    void OnImageWritten();
    void StopInstall();
    void NoteRequest(UpdateRequest request, bool succeeded);

    std::array<FirmwareImage, 4> m_images;
    int m_nCurrentImage;
    std::wstring m_strInstallVersion;
    bool m_bResuming;
    bool m_bFileSent;
    std::wstring m_strDeviceName;
    int m_nConnectionType;
    bool m_bStopRequested;
    bool m_bStopped;
    int m_nImageInWork;
    int m_nHandOvers;
    std::array<bool, 4> m_sentThisRun;
    std::array<bool, 4> m_writtenThisRun;
    std::optional<UpdateRequest> m_failedRequest;
};
