/*
 * Carries out an install as a sequence of small steps driven by polling. Loading fills the image
 * rows, the version check marks the rows to install, and starting requests the first marked row.
 * After that, a poll that sees the machine become ready sends the current image, and one that sees
 * it written moves on to the next marked row. The current row index doubles as the running flag,
 * and the file-sent flag decides between a start and a continue request. A machine found already
 * waiting for an image takes a separate resume path, which joins the normal sequence once that
 * image is written.
 */
#include "updater/vesk_updater.h"

#include <algorithm>
#include <utility>

#include "platform/file.h"
#include "platform/message.h"
#include "platform/text.h"
#include "protocol/controller_service.h"
#include "resources/string_table.h"

namespace {

constexpr std::size_t kVersionLength = 4;
// Characters of a unit's version text where its firmware and its boot program version begin.
constexpr std::size_t kFirmwareVersionStart = 0;
constexpr std::size_t kBootVersionStart = 5;
// Marks a continue request as the start of the next image rather than the end of the update.
constexpr std::uint32_t kContinueWithImage = 0x80000000;
constexpr std::size_t kImageFileGrowBytes = 1024;

// Packs the fields as the state word holds them: phase 1 with unit 2 gives 0x01000200 below the
// mode bits.
constexpr std::uint32_t UpdateState(std::uint32_t phase, std::uint32_t unit)
{
    return kModeUpdate << 28 | phase << 24 | unit << 8;
}

// The first four characters as the machine compares them: UTF-16LE code units in memory order,
// a shorter text padded with zero units.
std::array<std::uint8_t, 2 * kVersionLength> VersionBytes(const std::wstring& version)
{
    const std::u16string units = WideToUtf16(version);
    std::array<std::uint8_t, 2 * kVersionLength> bytes{};
    for (std::size_t i = 0; i < kVersionLength && i < units.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return bytes;
}

// Byte by byte, unsigned.
bool IsVersionLower(const std::wstring& version, const std::wstring& than)
{
    // The order is that of characters, not of numbers: "1.05" is below "1.10" because '0' (0x30)
    // is below '1' (0x31) in the third place. Equal texts are not lower.
    return VersionBytes(version) < VersionBytes(than);
}

} // namespace

CVeskUpdater::CVeskUpdater(const std::wstring& deviceName, int connectionType)
    : CFirmwareUpdater(L"TRV-61KZ"),
      m_images{},
      m_nCurrentImage(-1),
      m_bResuming(false),
      m_bFileSent(false),
      m_strDeviceName(deviceName),
      m_nConnectionType(connectionType),
      m_bStopRequested(false),
      m_bStopped(false),
      m_nImageInWork(-1),
      m_nHandOvers(0),
      m_sentThisRun{},
      m_writtenThisRun{}
{
    if (!::IsMonitorRunning()) {
        ::ConnectMachine(deviceName, connectionType);
    }
}

CVeskUpdater::~CVeskUpdater() = default;

bool CVeskUpdater::LoadImages()
{
    bool allFound = true;
    for (std::size_t row = 0; row < m_images.size(); ++row) {
        // Loading goes on after a missing image, so the other rows are still filled.
        m_images[row] = LoadFirmwareImage(kFirmwareImageTable[row]);
        allFound = allFound && m_images[row].data != nullptr;
    }
    m_strInstallVersion = m_images[kInstallVersionRow].version;
    return allFound;
}

std::wstring CVeskUpdater::GetMachineVersion(int unitId, bool isMain)
{
    std::wstring text;
    ::GetMachineVersionText(text, unitId);
    // From "1.05 2.10" the main image gets "1.05" and the boot image "2.10"; character 4 is
    // skipped. A text that ends before the start gives an empty version, where substr could
    // otherwise throw.
    const std::size_t start = isMain ? kFirmwareVersionStart : kBootVersionStart;
    return start < text.size() ? text.substr(start, kVersionLength) : std::wstring();
}

bool CVeskUpdater::CheckVersions()
{
    // Every version is read before any image is marked, so an unreadable one leaves nothing marked.
    std::array<bool, 4> older{};
    for (std::size_t row = 0; row < m_images.size(); ++row) {
        const FirmwareImage& image = m_images[row];
        // A row without data is passed over, so it neither gets a mark nor makes the check fail.
        if (image.data == nullptr) {
            continue;
        }
        const std::wstring machineVersion = GetMachineVersion(image.unitId, image.isMain);
        if (machineVersion.empty()) {
            m_nInstallCount = 0;
            return false;
        }
        // An equal version stays unmarked unless forced, and even a forced image needs a readable
        // machine version to get this far.
        older[row] = IsVersionLower(machineVersion, image.version) || image.force;
    }
    int count = 0;
    for (std::size_t row = 0; row < m_images.size(); ++row) {
        if (older[row]) {
            // Marks are only added here; a successful SendImage takes its row's mark away.
            m_images[row].needsInstall = true;
            ++count;
        }
    }
    m_nInstallCount = count;
    return true;
}

bool CVeskUpdater::IsUpToDate()
{
    // While an update is under way the machine's versions say nothing.
    if (StateMode(m_dwLastState) == kModeUpdate && StatePhase(m_dwLastState) != kPhaseIdle) {
        m_nInstallCount = 0;
        return false;
    }
    // An unreadable version also leaves the count at 0, so the result of the check must be tested
    // first to keep "unknown" from passing as up to date.
    return CheckVersions() && m_nInstallCount <= 0;
}

bool CVeskUpdater::GetErrorCode(std::uint16_t& first, std::uint16_t& second)
{
    return ::GetMachineError(first, second);
}

std::wstring CVeskUpdater::GetCurrentVersion()
{
    // The other state bits are masked off because the comparisons below are on whole values.
    const std::uint32_t fields = m_dwLastState & (kStateModeMask | kStatePhaseMask | kStateUnitMask);
    if (StateMode(fields) == kModeNormal || fields == UpdateState(kPhaseIdle, kMainUnitId)) {
        return GetMachineVersion(kMainUnitId, true);
    }
    if (fields == UpdateState(kPhaseReady, kMainUnitId) || fields == UpdateState(kPhaseReady, kChangerUnitId)) {
        return L"----";
    }
    return {};
}

std::wstring CVeskUpdater::GetInstallVersion()
{
    return m_strInstallVersion;
}

std::uint32_t CVeskUpdater::ReadState()
{
    return ::GetMachineStatus().state;
}

SLockFileFault CVeskUpdater::GetAccessLockFault()
{
    return ::GetMachineAccessLockFault();
}

void CVeskUpdater::ShowInstallVersions()
{
    std::wstring text = m_strInstallVersion + L"\n";
    for (const FirmwareImage& image : m_images) {
        text += FormatText(L"%d %s %d\n", image.unitId, image.version.c_str(), image.force ? 1 : 0);
    }
    ShowMessage(text);
}

void CVeskUpdater::ShowVersionTable()
{
    const bool connected = !GetMachineVersion(kMainUnitId, true).empty();
    std::wstring text = L"  current - install\n";
    for (const FirmwareImage& image : m_images) {
        const std::wstring machineVersion = connected ? GetMachineVersion(image.unitId, image.isMain) : L"----";
        text += FormatText(L"%c %d %s - %s\n", image.needsInstall ? L'*' : L' ', image.unitId,
            machineVersion.c_str(), image.version.c_str());
    }
    ShowMessage(text);
}

bool CVeskUpdater::StartInstall()
{
    const std::uint32_t state = ::GetMachineStatus().state;
    if (StateMode(state) == kModeUpdate) {
        switch (StatePhase(state)) {
        // These two phases go on to a normal start from the first row. The ready phase resumes
        // instead, and any other phase refuses before anything is changed.
        case kPhaseIdle:
        case kPhaseWritten:
            break;
        case kPhaseReady:
            return ResumeUpdate(static_cast<int>(StateUnit(state)));
        default:
            return false;
        }
    }
    m_nCurrentImage = 0;
    AdvanceToNextImage();
    // Reset after the advance, which has already raised the step to 1: the first image runs as
    // step 0, the second as step 1.
    m_nInstallStep = 0;
    return true;
}

bool CVeskUpdater::ResumeUpdate(int unitId)
{
    m_bResuming = true;
    const auto image = std::find_if(m_images.begin(), m_images.end(),
        [unitId](const FirmwareImage& candidate) { return candidate.unitId == unitId && candidate.isMain; });
    if (image == m_images.end()) {
        return false;
    }
    // SendImage returns true without sending an unmarked row, and no version check need have
    // marked this one.
    image->needsInstall = true;
    return SendImage(*image);
}

void CVeskUpdater::AdvanceToNextImage()
{
    // The index stays on the row that was started. With rows 1 and 3 marked it stops at 1; once
    // that is sent its mark is gone, so the next call passes it and stops at 3, and the one after
    // runs to 4 and finishes.
    for (; IsInstallRunning(); ++m_nCurrentImage) {
        const FirmwareImage& image = m_images[static_cast<std::size_t>(m_nCurrentImage)];
        if (!image.needsInstall) {
            continue;
        }
        if (m_bStopRequested) {
            StopInstall();
            return;
        }
        if (m_bFileSent) {
            // The top bit keeps the value nonzero for unit 0, which ContinueUpdate would otherwise
            // note as the finish request.
            ContinueUpdate(static_cast<std::uint32_t>(image.unitId) | kContinueWithImage);
        } else {
            NoteRequest(UpdateRequest::kStart, ::StartImageUpdate(static_cast<std::uint8_t>(image.unitId & 0xFF)));
            // The wait starts even if the request failed; the failure is kept for
            // TakeFailedRequest.
            StartRestartWait();
        }
        m_nInstallStep = std::min(m_nInstallStep + 1, m_nInstallCount);
        return;
    }
    m_bFinished = true;
}

bool CVeskUpdater::SendImage(FirmwareImage& image)
{
    if (!image.needsInstall) {
        return true;
    }
    // The row comes from the element's address, so the argument must be an element of m_images,
    // not a copy. It is set before anything can fail, so that SendImageAgain can retry this row.
    m_nImageInWork = static_cast<int>(&image - m_images.data());
    // A row whose image the program does not carry has nothing to send.
    if (image.data == nullptr) {
        NoteRequest(UpdateRequest::kSendImage, false);
        return false;
    }
    CMemFile file(kImageFileGrowBytes);
    if (!file.Write(image.data, static_cast<std::size_t>(image.size))) {
        ReportOutOfMemory();
        NoteRequest(UpdateRequest::kSendImage, false);
        return false;
    }
    // Writing left the position at the end of the file.
    file.SeekToBegin();
    const std::wstring documentName = LoadString(kStringAppTitle);
    if (!::SendFileToMachine(file, documentName.c_str())) {
        NoteRequest(UpdateRequest::kSendImage, false);
        return false;
    }
    // Reached only after a successful hand-over, so a failed one keeps its mark. Clearing force as
    // well stops a later CheckVersions from marking the image on that ground alone.
    image.needsInstall = false;
    image.force = false;
    m_bFileSent = true;
    ++m_nHandOvers;
    m_sentThisRun[static_cast<std::size_t>(m_nImageInWork)] = true;
    return true;
}

bool CVeskUpdater::SendImageAgain()
{
    // The cast turns -1 into a huge value, so one comparison also rejects the case where no image
    // was tried yet.
    if (static_cast<unsigned>(m_nImageInWork) >= m_images.size()) {
        return false;
    }
    FirmwareImage& image = m_images[static_cast<std::size_t>(m_nImageInWork)];
    image.needsInstall = true;
    return SendImage(image);
}

void CVeskUpdater::ContinueUpdate(std::uint32_t value)
{
    NoteRequest(value == 0 ? UpdateRequest::kFinish : UpdateRequest::kContinue, ::ContinueImageUpdate(value));
    // The next SendImage sets this again; until then IsImageInWork is false.
    m_bFileSent = false;
    StartRestartWait();
}

void CVeskUpdater::NoteRequest(UpdateRequest request, bool succeeded)
{
    // A success does not erase an earlier failure, while a newer failure replaces it.
    if (!succeeded) {
        m_failedRequest = request;
    }
}

std::optional<UpdateRequest> CVeskUpdater::TakeFailedRequest()
{
    return std::exchange(m_failedRequest, std::nullopt);
}

int CVeskUpdater::GetImagesSent() const
{
    return static_cast<int>(std::count(m_sentThisRun.begin(), m_sentThisRun.end(), true));
}

int CVeskUpdater::GetImagesWritten() const
{
    return static_cast<int>(std::count(m_writtenThisRun.begin(), m_writtenThisRun.end(), true));
}

std::uint32_t CVeskUpdater::Poll()
{
    const std::uint32_t mask = CFirmwareUpdater::Poll();
    if (m_bResuming) {
        // Tested on the state itself: the resumed image is written whatever else changed.
        if (StatePhase(m_dwLastState) == kPhaseWritten) {
            OnResumedImageWritten();
        }
        return mask;
    }
    // If the mask has no phase bits, this yields phase 0 and nothing is done, so a machine that
    // stays ready is not sent the same image at every poll.
    switch (StatePhase(m_dwLastState & mask)) {
    case kPhaseReady:
        if (IsInstallRunning()) {
            SendImage(m_images[static_cast<std::size_t>(m_nCurrentImage)]);
        }
        break;
    case kPhaseWritten:
        // Must come before the advance, whose continue request clears the file-sent flag this call
        // tests.
        OnImageWritten();
        AdvanceToNextImage();
        break;
    default:
        break;
    }
    return mask;
}

bool CVeskUpdater::IsImageInWork() const
{
    const std::uint32_t phase = StatePhase(m_dwLastState);
    // The range test relies on the phase numbers rising from ready to written.
    return m_bFileSent && m_dwLastState != kNoStatus && StateMode(m_dwLastState) == kModeUpdate &&
           phase >= kPhaseReady && phase <= kPhaseWritten;
}

bool CVeskUpdater::IsInstallRunning() const
{
    // -1 before the install and 4 after it both fall outside the table.
    return static_cast<unsigned>(m_nCurrentImage) < m_images.size();
}

void CVeskUpdater::StopInstall()
{
    // m_bFinished is left alone, so a stopped install can be told from a completed one.
    m_bStopped = true;
    // No install running: a later entry into phase 1 sends nothing.
    m_nCurrentImage = -1;
}

void CVeskUpdater::OnImageWritten()
{
    // Only an image this run handed over, and only while the machine had it in work.
    if (m_bFileSent && static_cast<unsigned>(m_nImageInWork) < m_images.size()) {
        m_writtenThisRun[static_cast<std::size_t>(m_nImageInWork)] = true;
    }
}

void CVeskUpdater::OnResumedImageWritten()
{
    // Recorded first, because the loop below needs the resumed row among the written ones to drop
    // its mark.
    OnImageWritten();
    m_bResuming = false;
    CheckVersions();
    // The machine's versions change only at its final restart: what it wrote in this run is not
    // sent again.
    for (std::size_t row = 0; row < m_images.size(); ++row) {
        // If the check marks 3 rows including the resumed one, the count falls to 2 here and
        // returns to 3 below, while the advance moves on to step 1.
        if (m_writtenThisRun[row] && m_images[row].needsInstall) {
            m_images[row].needsInstall = false;
            --m_nInstallCount;
        }
    }
    // The image already sent counts as the first step.
    m_nInstallCount += 1;
    // The search begins at the first row because rows before the resumed one may be marked too.
    // The file-sent flag is still set, so the next image follows by a continue request, not a new
    // start.
    m_nCurrentImage = 0;
    AdvanceToNextImage();
}
