/*
 * Keeps a machine model, a private print scheduler and an emulated USB device in step. Control
 * requests go straight from the device's responder through the runner to the model. Restarts go
 * the other way: an observer notes that the model left or returned and wakes the follower thread,
 * which unplugs the device or plugs it in again. The same thread polls the scheduler and feeds
 * delivered jobs to the model. The follower copies the noted state and drops its lock before it
 * touches the devices, which keeps the two locks from nesting.
 */
#include "tests/support/emulated_usb_machine.h"

#include <chrono>

#include <unistd.h>

#include "machine/control_request.h"
#include "machine/machine_event.h"
#include "machine/machine_log.h"
#include "machine/machine_model.h"
#include "machine/machine_runner.h"
#include "platform/text.h"

namespace {

// How often the follower looks for delivered jobs when nothing wakes it.
constexpr std::chrono::milliseconds kJobPollInterval(20);
// The return from a restart from which on the machine is plugged in at another port.
constexpr std::size_t kReturnOnAnotherPort = 2;
constexpr const char* kOtherPort = "1-2";

std::string MachineUri(const std::string& serial)
{
    return "usb://KOVALTA/TRV-61KZ?serial=" + serial;
}

} // namespace

// The printer is handed this object as its behaviour, so log, model and runner have to be built
// before it. The follower starts last, when everything it reads is in place.
CEmulatedUsbMachine::CEmulatedUsbMachine(const MachineScenario& scenario)
    : m_strQueue("TRV-61KZ-usb-" + std::to_string(getpid()))
    , m_pLog(std::make_unique<CMachineLog>(m_clock))
    , m_pModel(std::make_unique<CMachineModel>(scenario, m_clock, *m_pLog))
    , m_pRunner(std::make_unique<CMachineRunner>(*m_pModel))
    , m_printer(scenario.serial, 0, {}, this)
    , m_addresses{SUsbAddress{}}
{
    m_bReady = m_cupsd.IsRunning() && m_cupsd.AddQueue(m_strQueue, MachineUri(scenario.serial));
    m_nObserver = m_pRunner->AddObserver([this](const IMachine& model) {
        std::lock_guard lock(m_stateMutex);
        // The observer may be called for other changes as well; only a change of attachment
        // counts.
        if (model.IsAttached() == m_bModelAttached) {
            return;
        }
        m_bModelAttached = model.IsAttached();
        // Departures are counted because a flag alone would hide a restart that began and ended
        // between two looks of the follower.
        m_nDepartures += m_bModelAttached ? 0 : 1;
        m_changed.notify_all();
    });
    m_follower = std::thread(&CEmulatedUsbMachine::Follow, this);
}

// The follower is joined first, as it uses the members. The observer has to go before they do: the
// state mutex it locks is destroyed earlier than the runner that calls it.
CEmulatedUsbMachine::~CEmulatedUsbMachine()
{
    {
        std::lock_guard lock(m_stateMutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
    m_follower.join();
    m_pRunner->RemoveObserver(m_nObserver);
}

std::wstring CEmulatedUsbMachine::QueueName() const
{
    return Utf8ToWide(m_strQueue);
}

bool CEmulatedUsbMachine::StopQueue()
{
    return m_cupsd.StopQueue(m_strQueue);
}

std::vector<SUsbAddress> CEmulatedUsbMachine::Addresses() const
{
    std::lock_guard lock(m_devicesMutex);
    return m_addresses;
}

void CEmulatedUsbMachine::AddOtherPrinter(const std::string& serial, const SUsbAddress& address)
{
    std::lock_guard lock(m_devicesMutex);
    m_printer.AddOtherPrinter(serial, address);
}

std::vector<SSetupPacket> CEmulatedUsbMachine::OtherPrintersSetupPackets() const
{
    std::lock_guard lock(m_devicesMutex);
    return m_printer.OtherPrintersSetupPackets();
}

std::vector<std::string> CEmulatedUsbMachine::Events(const std::string& kind) const
{
    std::vector<std::string> lines;
    for (const MachineEvent& event : m_pLog->GetEvents(EventOfKind(kind))) {
        lines.push_back(FormatEventJson(event));
    }
    return lines;
}

// A machine on its way into a restart answers nothing any more, though its device is still there
// for the instant until the follower takes it away.
std::optional<Bytes> CEmulatedUsbMachine::Control(const SSetupPacket& setup)
{
    // No value makes the device stall the request. An accepted write answers with empty bytes,
    // which is a success without data.
    return m_pRunner->Run([&](IMachine& model) -> std::optional<Bytes> {
        const ControlRequest kind = ClassifyControlRequest(setup.requestType, setup.request);
        if (!model.IsAttached() || kind == ControlRequest::kUnknown) {
            return std::nullopt;
        }
        if (kind == ControlRequest::kVendorWrite) {
            return DeliverVendorWrite(model, setup.value, setup.data) ? std::optional(Bytes()) : std::nullopt;
        }
        return AnswerControlRead(model, kind, setup.value, setup.length);
    });
}

// A change signalled while the lock is open is not lost: the state is read afresh in the next
// round, at most one poll interval later.
void CEmulatedUsbMachine::Follow()
{
    std::unique_lock lock(m_stateMutex);
    while (!m_bStopping) {
        const bool attached = m_bModelAttached;
        const unsigned departures = m_nDepartures;
        lock.unlock();
        FollowRestarts(attached, departures);
        FeedDeliveredJobs();
        lock.lock();
        m_changed.wait_for(lock, kJobPollInterval);
    }
}

// If the model left and came back since the last round, both steps happen in this one call. If it
// is still away, the device is only unplugged and a later round plugs it in.
void CEmulatedUsbMachine::FollowRestarts(bool attached, unsigned departures)
{
    std::lock_guard lock(m_devicesMutex);
    if (departures != m_nDeparturesFollowed) {
        if (m_bPlugged) {
            m_printer.Unplug();
            m_bPlugged = false;
        }
        m_nDeparturesFollowed = departures;
    }
    if (!m_bPlugged && attached) {
        m_addresses.push_back(NextAddress());
        m_printer.PlugIn(m_addresses.back());
        m_bPlugged = true;
    }
}

// Each job once, and only a job of the machine's queue.
void CEmulatedUsbMachine::FeedDeliveredJobs()
{
    for (const int id : m_cupsd.GetDeliveredJobIds()) {
        // Jobs of other queues are marked as seen too, so they are fetched just once. Only the
        // follower uses the set, so it needs no lock.
        if (!m_fedJobs.insert(id).second) {
            continue;
        }
        const SDeliveredJob job = m_cupsd.GetDeliveredJob(id);
        if (job.printer != m_strQueue) {
            continue;
        }
        const Bytes bytes(job.data.begin(), job.data.end());
        m_pRunner->Run([&](IMachine& model) { model.ReceiveJob(bytes); });
    }
}

// With one address so far, the first return keeps the port and takes the next device number. From
// two addresses on, the port is kOtherPort and stays so.
SUsbAddress CEmulatedUsbMachine::NextAddress() const
{
    const SUsbAddress& last = m_addresses.back();
    return {last.deviceNumber + 1, m_addresses.size() >= kReturnOnAnotherPort ? kOtherPort : last.port};
}
