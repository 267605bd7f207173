/*
 * Simulates a machine that answers requests, restarts, and takes program images for its two units.
 * Public calls that carry traffic first run Update, which fires the timers that have come due, so
 * state moves only when somebody calls. A write request leaves its result in m_reply or m_bulkIn
 * for a later read, or schedules a restart. A restart into update mode leads through an outage to
 * the ready phase, where one image is taken and written; the written versions come into force at a
 * restart into normal mode.
 */
#include "machine/machine_model.h"

#include <algorithm>

#include "machine/machine_identity.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

constexpr std::uint32_t kContinueWithUnit = 0x80000000;
constexpr std::uint32_t kUnitCount = 2;
constexpr std::uint16_t kByteOrderAnswer = 1;
constexpr std::uint16_t kByteOrderMarker = 0x1234;
// GetFlags reports the size of a waiting reply in a single byte, so a reply must not be longer
// than this.
constexpr std::size_t kMaxReplySize = 255;
// A version text such as "0105 0102" holds the firmware token at 0 and the boot program token at
// 5.
constexpr std::size_t kFirmwareTokenOffset = 0;
constexpr std::size_t kBootTokenOffset = 5;
constexpr std::size_t kTokenSize = 4;
constexpr std::size_t kFileChunk = 65536;

bool IsDue(std::uint32_t deadline, std::uint32_t now)
{
    // The signed difference keeps working when the tick count wraps: deadline 0xFFFFFFF0 and now
    // 0x00000010 differ by 32, so it is due. This holds while the two are less than 2^31 ms apart.
    return static_cast<std::int32_t>(now - deadline) >= 0;
}

std::size_t TokenOffset(ImageKind kind)
{
    return kind == ImageKind::kBootProgram ? kBootTokenOffset : kFirmwareTokenOffset;
}

// A text too short for the offset gives an empty token, which sorts before any other in
// OfferedImage.
std::string TokenOfText(const std::string& text, ImageKind kind)
{
    const std::size_t offset = TokenOffset(kind);
    return offset < text.size() ? text.substr(offset, kTokenSize) : std::string();
}

void PutToken(std::string& text, ImageKind kind, const std::string& token)
{
    const std::size_t offset = TokenOffset(kind);
    // Padding with blanks lets a boot token be put into a text that ends before offset 5.
    if (text.size() < offset + kTokenSize) {
        text.resize(offset + kTokenSize, ' ');
    }
    text.replace(offset, kTokenSize, token.substr(0, kTokenSize));
}

// Reads a whole job file; one byte more than the largest image is enough to refuse it. Nothing
// when the file cannot be read.
std::optional<std::vector<std::uint8_t>> ReadJobFile(const std::wstring& path)
{
    CDiskFile file;
    if (!file.Open(path)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    while (bytes.size() <= kMaxImageSize) {
        const std::size_t before = bytes.size();
        bytes.resize(before + kFileChunk);
        const int count = file.Read(bytes.data() + before, static_cast<int>(kFileChunk));
        // The buffer grew by a whole chunk before the read; this trims it to what arrived. A
        // failed read is negative and must count as 0 before the conversion to an unsigned size.
        bytes.resize(before + static_cast<std::size_t>(std::max(count, 0)));
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
    }
    return bytes;
}

std::string RestartTargetText(bool updateMode, std::uint32_t unit)
{
    return updateMode ? "update mode, unit " + std::to_string(unit) : "normal mode";
}

} // namespace

CMachineModel::CMachineModel(const MachineScenario& scenario, IClock& clock, CMachineLog& log)
    : m_scenario(scenario),
      m_clock(clock),
      m_log(log),
      m_versions{scenario.unit0Version, scenario.unit1Version},
      m_offers{scenario.unit0Offer, scenario.unit1Offer},
      m_dwNow(clock.GetTickCount())
{
}

// ---- time

void CMachineModel::Update()
{
    // One timer at a time, because firing one can schedule another that is already due as well.
    for (;;) {
        const std::uint32_t now = m_clock.GetTickCount();
        const std::optional<Timer> timer = DueTimer(now);
        if (!timer) {
            m_dwNow = now;
            return;
        }
        // Model time is set to the deadline, not to the present, so that follow-on delays count
        // from when the change was due. If a restart was due at 1000 with an outage of 2000 and
        // the next call comes at 5000, the outage still ends at 3000, within this same loop.
        m_dwNow = *m_deadlines[*timer];
        // Cleared before firing: a deadline left in place would be found due again and the loop
        // would not end.
        m_deadlines[*timer].reset();
        Fire(*timer);
    }
}

// Gives 0 for an overdue timer and nothing when no timer is set. It fires nothing itself; the
// caller has to bring about the change through a call that runs Update.
std::optional<std::uint32_t> CMachineModel::MillisecondsToNextChange()
{
    const std::uint32_t now = m_clock.GetTickCount();
    std::optional<std::uint32_t> next;
    for (const auto& deadline : m_deadlines) {
        if (deadline) {
            const std::uint32_t wait = IsDue(*deadline, now) ? 0 : *deadline - now;
            next = std::min(next.value_or(wait), wait);
        }
    }
    return next;
}

void CMachineModel::Schedule(Timer timer, std::uint32_t delay)
{
    // Counts from model time, which Update has set, and replaces a deadline this timer already
    // had.
    m_deadlines[timer] = m_dwNow + delay;
}

std::uint32_t CMachineModel::Jittered(std::uint32_t milliseconds)
{
    if (m_scenario.jitterMilliseconds == 0) {
        return milliseconds;
    }
    // The distribution includes both ends, so the jitter only lengthens a delay, by at most
    // jitterMilliseconds.
    return milliseconds + std::uniform_int_distribution<std::uint32_t>(0, m_scenario.jitterMilliseconds)(m_random);
}

// The due timer whose deadline came first, so that changes happen in their order.
std::optional<CMachineModel::Timer> CMachineModel::DueTimer(std::uint32_t now) const
{
    std::optional<Timer> earliest;
    for (int timer = 0; timer < kTimerCount; ++timer) {
        const auto& deadline = m_deadlines[timer];
        // The comparison is strict, so of two equal deadlines the timer with the lower number
        // fires first.
        if (deadline && IsDue(*deadline, now) &&
            (!earliest || static_cast<std::int32_t>(*deadline - *m_deadlines[*earliest]) < 0)) {
            earliest = static_cast<Timer>(timer);
        }
    }
    return earliest;
}

void CMachineModel::Fire(Timer timer)
{
    switch (timer) {
    case kCommandEnd:
        EndCommand();
        break;
    case kRestartStart:
        StartRestart();
        break;
    case kOutageEnd:
        EndOutage();
        break;
    case kSettleEnd:
        EndSettling();
        break;
    case kWriteEnd:
        EndWrite();
        break;
    case kImageAway:
        LeaveFor("during image " + std::to_string(m_nImages));
        break;
    case kTimerCount:
        break;
    }
}

// Carries out what the command was started for, once its running time is over. An identity
// replaces whatever bulk-in data was still unread and ends with a zero byte; a restart begins only
// after a further delay.
void CMachineModel::EndCommand()
{
    m_bRunning = false;
    if (m_commandAction == CommandAction::kIdentity) {
        const std::string identity = IdentityText();
        m_bulkIn.assign(identity.begin(), identity.end());
        m_bulkIn.push_back(0);
    } else if (m_commandAction == CommandAction::kRestart) {
        Schedule(kRestartStart, kRestartDelayMilliseconds);
    }
    m_commandAction = CommandAction::kNone;
}

void CMachineModel::StartRestart()
{
    ++m_nRestarts;
    m_log.Add(MachineEvent("restart")
                  .Number("number", m_nRestarts)
                  .Text("into", RestartTargetText(m_restartTarget.updateMode, m_restartTarget.unit)));
    // Drops everything pending. A write cut off here does not reach EndWrite, so its version is
    // not recorded, and an outage already under way is timed afresh below.
    m_deadlines.fill(std::nullopt);
    m_bFailed = false;
    m_bRunning = false;
    m_bSettling = false;
    m_commandAction = CommandAction::kNone;
    m_reply.clear();
    m_bulkIn.clear();
    m_stream.Reset();
    // Marks the absence as a restart. Mode and phase keep their old values until EndOutage applies
    // this target.
    m_returnTarget = m_restartTarget;
    // The machine may already be away through LeaveFor; then no second detach is logged.
    if (m_bAttached) {
        m_bAttached = false;
        m_log.Add(MachineEvent("detach").Text("reason", "restart"));
    }
    // For the restart the scenario names, no end of the outage is scheduled, so the machine stays
    // detached.
    if (m_nRestarts != m_scenario.neverReturnAfterRestart) {
        Schedule(kOutageEnd, Jittered(m_scenario.restartMilliseconds));
    }
}

void CMachineModel::EndOutage()
{
    m_bAttached = true;
    m_log.Add(MachineEvent("attach"));
    // Without a target only the link had gone: mode, phase and a write in progress carry on as
    // they were.
    if (!m_returnTarget) {
        return;
    }
    const RestartTarget target = *m_returnTarget;
    m_returnTarget.reset();
    m_dwProgress = 0;
    m_dwUnit = target.unit;
    if (target.updateMode) {
        m_dwMode = kModeUpdate;
        m_dwPhase = kPhaseIdle;
        // Ready at once when the scenario asks for it; otherwise EndSettling moves on from the
        // idle phase.
        if (m_scenario.returnInPhase1) {
            EnterReadyPhase();
        }
    } else {
        m_dwMode = kModeNormal;
        m_dwPhase = kPhaseIdle;
        for (std::uint32_t unit = 0; unit < kUnitCount; ++unit) {
            for (const ImageKind kind : {ImageKind::kBootProgram, ImageKind::kFirmware}) {
                auto& written = m_written[unit][static_cast<std::size_t>(kind)];
                if (written) {
                    // Versions written during the update come into force here. A firmware token
                    // 0110 turns "0105 0102" into "0110 0102"; the reset below keeps it from being
                    // applied again at the next restart.
                    PutToken(m_versions[unit], kind, *written);
                    written.reset();
                }
            }
        }
    }
    m_bSettling = true;
    Schedule(kSettleEnd, kSettleMilliseconds);
}

void CMachineModel::EndSettling()
{
    m_bSettling = false;
    // The phase test avoids a second "waiting" event when EndOutage has already entered the ready
    // phase.
    if (m_dwMode == kModeUpdate && m_dwPhase == kPhaseIdle) {
        EnterReadyPhase();
    }
}

void CMachineModel::EnterReadyPhase()
{
    m_dwPhase = kPhaseReady;
    m_log.Add(MachineEvent("waiting").Number("unit", m_dwUnit));
}

// Ends the write by recording the version in m_written only; m_versions, which version requests
// read, stays unchanged until a restart into normal mode. The phase is no longer ready, so a
// further image needs another restart into update mode.
void CMachineModel::EndWrite()
{
    m_dwPhase = kPhaseWritten;
    // With its deadline gone, Progress returns this stored value instead of computing one, so it
    // must be the final figure.
    m_dwProgress = m_scenario.progressGoesDown ? 0 : 100;
    m_written[m_dwUnit][static_cast<std::size_t>(m_writing.kind)] = m_writing.version;
    m_log.Add(MachineEvent("written")
                  .Number("unit", m_dwUnit)
                  .Text("kind", ImageKindName(m_writing.kind))
                  .Text("version", m_writing.version));
}

void CMachineModel::GoAway(const std::string& reason)
{
    // Brings model time up to date first, so that changes already due are logged ahead of the
    // detach and the outage counts from now.
    Update();
    LeaveFor(reason);
}

void CMachineModel::LeaveFor(const std::string& reason)
{
    // A machine that is already away keeps the end of its present outage.
    if (!m_bAttached) {
        return;
    }
    m_bAttached = false;
    m_log.Add(MachineEvent("detach").Text("reason", reason));
    // The other timers are left alone, so a write goes on while the machine is detached.
    Schedule(kOutageEnd, Jittered(m_scenario.restartMilliseconds));
}

bool CMachineModel::IsBulkOutHeld() const
{
    // The write's deadline doubles as the sign that a write is in progress: TakeImage sets it, and
    // Update or StartRestart clears it.
    return m_deadlines[kWriteEnd].has_value();
}

// ---- requests

std::vector<std::uint8_t> CMachineModel::VendorRead(std::uint16_t code, std::size_t length)
{
    Update();
    std::vector<std::uint8_t> reply;
    switch (code) {
    case kRequestStatus:
        reply = StatusReply();
        break;
    case kRequestByteOrder:
        reply = ProbeReply();
        break;
    case kRequestReply:
        reply = FetchReply(length);
        break;
    case kRequestInfoBlock:
        reply = InfoBlock();
        break;
    default:
        // An unknown code sets the failed flag and gives an empty reply. The known reads leave the
        // flag as it is, so reading the status does not clear it.
        m_bFailed = true;
        break;
    }
    reply.resize(std::min(reply.size(), length));
    m_log.Add(RequestEvent("read", code, reply));
    return reply;
}

void CMachineModel::VendorWrite(std::uint16_t code, const std::vector<std::uint8_t>& data)
{
    Update();
    m_log.Add(RequestEvent("write", code, data));
    // Each write decides the flag anew: an accepted one clears an earlier failure.
    m_bFailed = !HandleWrite(code, data);
}

bool CMachineModel::HandleWrite(std::uint16_t code, const std::vector<std::uint8_t>& data)
{
    if (code >= kRequestVersionText && code <= kRequestLastVersionText) {
        // The distance from the first code is the unit number; QueryVersionText refuses numbers
        // that no unit has.
        return QueryVersionText(code - kRequestVersionText);
    }
    switch (code) {
    case kRequestDeviceId:
        // The text does not go to m_reply: EndCommand puts it in the bulk-in data when the running
        // time is over.
        StartCommand(CommandAction::kIdentity);
        return true;
    case kRequestStartImageUpdate:
        return StartImageUpdate(data);
    case kRequestContinueImageUpdate:
        return ContinueImageUpdate(data);
    case kRequestErrorCode:
        m_reply.clear();
        Put16(m_reply, m_scenario.errorFirst);
        Put16(m_reply, m_scenario.errorSecond);
        return true;
    default:
        return false;
    }
}

bool CMachineModel::QueryVersionText(std::uint32_t number)
{
    if (number >= kUnitCount) {
        return false;
    }
    const std::string& text = m_versions[number];
    // At most 254 characters, so that with the closing zero the reply fits in 255 bytes.
    m_reply.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), kMaxReplySize - 1)));
    m_reply.push_back(0);
    return true;
}

bool CMachineModel::StartImageUpdate(const std::vector<std::uint8_t>& data)
{
    // The data must be exactly one byte, the unit to update. The restart is scheduled directly,
    // without the running state that ContinueImageUpdate goes through.
    if (data.size() != 1 || data[0] >= kUnitCount) {
        return false;
    }
    m_restartTarget = {true, data[0]};
    Schedule(kRestartStart, kRestartDelayMilliseconds);
    return true;
}

bool CMachineModel::ContinueImageUpdate(const std::vector<std::uint8_t>& data)
{
    if (data.size() != 8) {
        return false;
    }
    // The value is in bytes 4 to 7, in the machine's byte order; the first four bytes are not
    // looked at.
    const std::uint32_t value = Get32(data.data() + 4);
    const std::uint32_t unit = value & ~kContinueWithUnit;
    // Zero asks for normal mode; otherwise the top bit must be set and the rest must name a unit.
    // 0x80000001 selects update mode for unit 1, while 1 and 0x80000002 are refused.
    if (value != 0 && (!(value & kContinueWithUnit) || unit >= kUnitCount)) {
        return false;
    }
    m_restartTarget = {value != 0, value != 0 ? unit : 0};
    StartCommand(CommandAction::kRestart);
    return true;
}

// A command started while another is running takes its place: the action is overwritten and the
// running time starts over.
void CMachineModel::StartCommand(CommandAction action)
{
    m_bRunning = true;
    m_commandAction = action;
    Schedule(kCommandEnd, kCommandRunningMilliseconds);
}

std::string CMachineModel::IdentityText() const
{
    return MachineIdentityText(m_scenario.serial);
}

// Answers at once from the same identity text that the vendor request delivers later through
// bulk-in, and leaves the command state untouched.
std::vector<std::uint8_t> CMachineModel::ReadDeviceId(std::size_t length)
{
    Update();
    const std::vector<std::uint8_t> reply = DeviceIdReply(IdentityText(), length);
    m_log.Add(MachineEvent("device-id").Number("length", static_cast<long long>(reply.size())));
    return reply;
}

std::vector<std::uint8_t> CMachineModel::BulkIn(std::size_t length)
{
    Update();
    // Data beyond length stays queued for the next read.
    const std::size_t count = std::min(length, m_bulkIn.size());
    std::vector<std::uint8_t> data(m_bulkIn.begin(), m_bulkIn.begin() + static_cast<std::ptrdiff_t>(count));
    m_bulkIn.erase(m_bulkIn.begin(), m_bulkIn.begin() + static_cast<std::ptrdiff_t>(count));
    // Empty reads are not logged, so polling does not fill the log.
    if (!data.empty()) {
        MachineEvent event("bulk-in");
        event.bytes = data;
        m_log.Add(std::move(event));
    }
    return data;
}

std::vector<std::uint8_t> CMachineModel::StatusReply() const
{
    std::vector<std::uint8_t> reply;
    Put32(reply, GetState());
    Put32(reply, GetFlags());
    return reply;
}

std::vector<std::uint8_t> CMachineModel::ProbeReply() const
{
    // The answer is read as it comes; only the marker shows the byte order.
    std::vector<std::uint8_t> reply{kByteOrderAnswer, 0};
    // Gives 12 34 on a big-endian machine and 34 12 on a little-endian one.
    Put16(reply, kByteOrderMarker);
    return reply;
}

std::vector<std::uint8_t> CMachineModel::FetchReply(std::size_t length)
{
    std::vector<std::uint8_t> reply = std::move(m_reply);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly. A reply can be
    // fetched only once: whatever goes beyond length is lost.
    m_reply.clear();
    reply.resize(std::min(reply.size(), length));
    return reply;
}

std::vector<std::uint8_t> CMachineModel::InfoBlock() const
{
    std::vector<std::uint8_t> block;
    Put32(block, GetState());
    Put32(block, m_bSettling ? kInfoSettling : 0);
    // Only the first two words carry data; the rest of the block is zero.
    block.resize(kInfoBlockSize, 0);
    return block;
}

std::uint32_t CMachineModel::GetState() const
{
    // Mode and phase take four bits each, progress and unit a byte each, so none may exceed its
    // field. Mode 1, phase 3, progress 50 and unit 1 give 0x13320100.
    return m_dwMode << 28 | m_dwPhase << 24 | Progress() << 16 | m_dwUnit << 8;
}

std::uint32_t CMachineModel::GetFlags() const
{
    // The size of the waiting reply goes in the top byte: 10 bytes show as 0x0A. It falls to 0
    // once FetchReply has taken the reply.
    const auto ready = static_cast<std::uint32_t>(std::min(m_reply.size(), kMaxReplySize));
    return ready << 24 | (m_bRunning ? kFlagCommandRunning : 0) | (m_bFailed ? kFlagCommandFailed : 0);
}

// During a write the figure is computed from the clock; at other times it is the stored one. 1500
// ms of 6000 give 25, or 75 when the scenario counts down.
std::uint32_t CMachineModel::Progress() const
{
    if (!IsBulkOutHeld()) {
        return m_dwProgress;
    }
    const std::uint32_t elapsed = m_clock.GetTickCount() - m_dwWriteStart;
    // A duration of zero would divide by zero. The product is 64 bits wide because elapsed times
    // 100 overflows 32 bits after about 12 hours.
    const std::uint32_t done = m_dwWriteDuration == 0
                                   ? 100
                                   : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                         100, std::uint64_t{elapsed} * 100 / m_dwWriteDuration));
    return m_scenario.progressGoesDown ? 100 - done : done;
}

// ---- images

bool CMachineModel::IsTakingImages() const
{
    return m_dwMode == kModeUpdate && m_dwPhase == kPhaseReady;
}

void CMachineModel::BulkOut(const std::uint8_t* data, std::size_t length)
{
    Update();
    m_log.Add(BulkOutEvent(data, length));
    // The taking phase covers both an image still arriving and one being written; only the first,
    // with no write pending, may accept more data.
    const bool streaming = m_dwMode == kModeUpdate && m_dwPhase == kPhaseTaking && !IsBulkOutHeld();
    if (!IsTakingImages() && !streaming) {
        // Data outside those states is logged but otherwise dropped.
        return;
    }
    m_dwPhase = kPhaseTaking;
    // Set again with every block, so progress stays at its starting value until the write begins.
    m_dwProgress = m_scenario.progressGoesDown ? 100 : 0;
    switch (m_stream.Append(data, length)) {
    case StreamState::kComplete:
        TakeBytes(m_stream.TakeImage());
        break;
    case StreamState::kRefused: {
        // The default record is not well-formed and has unit -1, so TakeImage ends in a data error
        // unless the scenario sets its own fault for this image.
        MachineImage refused;
        refused.problem = kNoUsableLength;
        TakeImage(refused, {}, false);
        break;
    }
    default:
        break;
    }
}

// Every job that comes through here takes a number, refused or not, and the scenario's lists go by
// that number. Refusal is tested first; where it is not possible, a number on both lists counts as
// aborted. Bulk-out data is not counted.
CMachineModel::JobFate CMachineModel::CountJob(const std::string& description, bool refusable)
{
    ++m_nJobs;
    if (refusable && m_scenario.refusedJobs.contains(m_nJobs)) {
        m_log.Add(MachineEvent("job-refused").Number("number", m_nJobs).Text("job", description));
        return JobFate::kRefused;
    }
    if (m_scenario.abortedJobs.contains(m_nJobs)) {
        m_log.Add(MachineEvent("job-aborted").Number("number", m_nJobs).Text("job", description));
        return JobFate::kAborted;
    }
    return JobFate::kArrives;
}

// Returns false only for a refused job. Aborted and ignored jobs return true, so what became of
// them shows only in the log.
bool CMachineModel::ReceiveOutputFile(const std::wstring& path)
{
    Update();
    const std::string utf8Path = WideToUtf8(path);
    switch (CountJob(utf8Path, true)) {
    case JobFate::kRefused:
        return false;
    case JobFate::kAborted:
        return true;
    case JobFate::kArrives:
        break;
    }
    if (!IsTakingImages()) {
        m_log.Add(MachineEvent("job-ignored").Text("path", utf8Path).Text("reason", "not ready for an image"));
        return true;
    }
    // An empty path stands for the scenario's offer: the image is described by OfferedImage and
    // has no bytes.
    if (path.empty()) {
        TakeImage(OfferedImage(), {}, true);
        return true;
    }
    auto bytes = ReadJobFile(path);
    if (!bytes) {
        m_log.Add(MachineEvent("job-ignored").Text("path", utf8Path).Text("reason", "file not readable"));
        return true;
    }
    TakeBytes(std::move(*bytes));
    return true;
}

void CMachineModel::ReceiveJob(const std::vector<std::uint8_t>& bytes)
{
    Update();
    if (CountJob(std::to_string(bytes.size()) + " bytes", false) != JobFate::kArrives) {
        return;
    }
    const char* reason = !IsTakingImages() ? "not ready for an image" : bytes.empty() ? "no bytes" : nullptr;
    if (reason) {
        m_log.Add(MachineEvent("job-ignored").Number("size", static_cast<long long>(bytes.size())).Text("reason", reason));
        return;
    }
    TakeBytes(bytes);
}

void CMachineModel::TakeBytes(std::vector<std::uint8_t> bytes)
{
    // Damage has to be done before the inspection, so that the checks see the bytes as they
    // arrived. The parameter is a copy, which leaves the caller's data intact.
    const std::string damage = DamageOnTheWay(bytes);
    TakeImage(InspectImage(bytes), bytes, false, damage);
}

std::string CMachineModel::DamageOnTheWay(std::vector<std::uint8_t>& bytes) const
{
    // TakeImage raises the count later, so the image at hand is one past it.
    const unsigned number = m_nImages + 1;
    std::string damage;
    if (number == m_scenario.flippedByteImage && bytes.size() > kImageHeaderSize + kImageTrailerSize) {
        // The middle of the body: in a 100-byte image the body is 46 bytes and byte 73 is
        // inverted. Header and trailer stay intact, so it is the checksum that fails.
        const std::size_t at = kImageHeaderSize + (bytes.size() - kImageHeaderSize - kImageTrailerSize) / 2;
        bytes[at] ^= 0xFF;
        damage = "byte " + std::to_string(at) + " inverted";
    }
    // Both faults may strike the same image; the cut then takes half of the already altered bytes,
    // and the two descriptions are joined by a comma.
    if (number == m_scenario.cutImage) {
        const std::size_t sent = bytes.size();
        bytes.resize(sent / 2);
        damage += (damage.empty() ? "" : ", ") + std::string("cut to ") + std::to_string(bytes.size()) + " of " +
                  std::to_string(sent) + " bytes";
    }
    return damage;
}

// Decides the fate of an image and logs it. A fault from the scenario comes before any check, even
// for a good image; next the image must be well-formed and meant for the unit being updated. Only
// then does a write start.
void CMachineModel::TakeImage(const MachineImage& image, const std::vector<std::uint8_t>& bytes, bool offered,
                              const std::string& damage)
{
    ++m_nImages;
    const bool faultHere = m_scenario.errorPhase != 0 && m_nImages == m_scenario.errorImage;
    const bool belongs = image.wellFormed && image.unit == static_cast<int>(m_dwUnit);
    std::string outcome = "writing";
    if (faultHere) {
        m_dwPhase = m_scenario.errorPhase;
        outcome = "error phase " + std::to_string(m_scenario.errorPhase);
    } else if (!belongs) {
        m_dwPhase = kPhaseDataError;
        outcome = "data error: " + (image.wellFormed ? "not for unit " + std::to_string(m_dwUnit) : image.problem);
    } else {
        // Kept for EndWrite, which records the kind and version when the time is up.
        m_writing = image;
        m_dwPhase = kPhaseTaking;
        m_dwWriteStart = m_dwNow;
        m_dwWriteDuration = Jittered(m_scenario.writeMilliseconds);
        Schedule(kWriteEnd, m_dwWriteDuration);
        if (m_nImages == m_scenario.detachAtImage) {
            // The machine leaves halfway through the write, and the write's own timer keeps
            // running meanwhile.
            Schedule(kImageAway, m_dwWriteDuration / 2);
        }
    }
    MachineEvent event("image");
    event.Number("number", m_nImages)
        .Number("unit", image.unit)
        .Text("kind", ImageKindName(image.kind))
        .Text("version", image.version)
        .Text("source", offered ? "offer" : "bytes");
    if (!damage.empty()) {
        event.Text("damage", damage);
    }
    event.Text("outcome", outcome);
    event.bytes = bytes;
    // Only size and checksum are printed; an offered image shows size 0.
    event.printBytes = false;
    m_log.Add(std::move(event));
}

MachineImage CMachineModel::OfferedImage() const
{
    const std::string& offer = m_offers[m_dwUnit];
    const std::string offeredBoot = TokenOfText(offer, ImageKind::kBootProgram);
    const ImageKind kind =
        CurrentToken(m_dwUnit, ImageKind::kBootProgram) < offeredBoot ? ImageKind::kBootProgram : ImageKind::kFirmware;
    MachineImage image;
    image.wellFormed = true;
    image.unit = static_cast<int>(m_dwUnit);
    image.kind = kind;
    image.version = TokenOfText(offer, kind);
    return image;
}

// The version of a unit's program as the machine has it: written in this update, or in force.
std::string CMachineModel::CurrentToken(std::uint32_t unit, ImageKind kind) const
{
    const auto& written = m_written[unit][static_cast<std::size_t>(kind)];
    return written ? *written : TokenOfText(m_versions[unit], kind);
}

// ---- byte order

void CMachineModel::Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) const
{
    const std::uint8_t high = static_cast<std::uint8_t>(value >> 8);
    const std::uint8_t low = static_cast<std::uint8_t>(value & 0xFF);
    bytes.push_back(m_scenario.bigEndian ? high : low);
    bytes.push_back(m_scenario.bigEndian ? low : high);
}

// Swapping the halves as well as the bytes in each gives 12 34 56 78 or 78 56 34 12 for
// 0x12345678.
void CMachineModel::Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) const
{
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    Put16(bytes, m_scenario.bigEndian ? high : low);
    Put16(bytes, m_scenario.bigEndian ? low : high);
}

std::uint32_t CMachineModel::Get32(const std::uint8_t* bytes) const
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Takes the most significant byte first: on a little-endian machine 01 00 00 80 is read
        // from the end and gives 0x80000001.
        const int index = m_scenario.bigEndian ? i : 3 - i;
        value = value << 8 | bytes[index];
    }
    return value;
}
