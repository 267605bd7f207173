/*
 * Keeps a cached machine status fresh from a monitor thread and lets callers send requests through
 * the same controller. Each monitor cycle reads or reopens the port under the controller lock,
 * then stores the outcome under the status lock. A request looks at the cached status first, and
 * takes the controller lock only when there is a machine. Connecting sets the current controller
 * and starts the thread; disconnecting stops the thread and clears both controller and status. The
 * free functions at the end forward to a single service object, created at first use.
 */
#include "protocol/controller_service.h"

#include <utility>

#include "platform/clock.h"
#include "trace/trace_log.h"

namespace {

// The service's events in the trace and the debug log: one kind, "service", told apart by "event".
void TraceServiceEvent(const char* event)
{
    if (IsTraced(TraceDomain::kService)) {
        CTraceEvent(TraceDomain::kService, "service").Text("event", event);
    }
}

} // namespace

std::shared_ptr<CControllerService> CControllerService::Create()
{
    // The constructor is private, so make_shared could not call it. The object must be owned by a
    // shared_ptr, because StartMonitor uses shared_from_this.
    return std::shared_ptr<CControllerService>(new CControllerService());
}

CControllerService::CControllerService()
    : m_lanController(kServiceLanPortTimeout)
    , m_pCurrent(nullptr)
    , m_status{kNoStatus, 0}
    , m_failureCause(FailureCause::kNone)
    , m_requestFailureCause(FailureCause::kNone)
    , m_bRunning(false)
    , m_hStatusNoticeTarget(0)
{
}

CControllerService::~CControllerService()
{
    if (m_bRunning) {
        DisconnectMachine();
    }
}

bool CControllerService::IsMonitorRunning() const
{
    return m_bRunning;
}

bool CControllerService::IsMonitorThreadAlive() const
{
    // m_bRunning turns false as soon as a disconnect begins, so a thread kept after Abandon is
    // recognised by HasEnded instead.
    return m_bRunning || (m_pThread && !m_pThread->HasEnded());
}

bool CControllerService::ConnectMachine(const std::wstring& deviceName, int connectionType)
{
    const bool started = StartMonitor(deviceName, connectionType);
    if (IsTraced(TraceDomain::kService)) {
        CTraceEvent(TraceDomain::kService, "service")
            .Text("event", "connect")
            .Text("device", deviceName)
            .Number("type", connectionType)
            .Flag("ok", started);
    }
    return started;
}

bool CControllerService::StartMonitor(const std::wstring& deviceName, int connectionType)
{
    // Refusing while an old thread is alive keeps two monitors off one controller. It also makes
    // the unlocked write of m_strDeviceName below sound, as the monitor thread reads that name.
    if (IsMonitorThreadAlive() || connectionType != kConnectionTypeUSB) {
        return false;
    }
    m_pCurrent = &m_usbController;
    m_strDeviceName = deviceName;
    // Set before the thread starts, because the monitor loop tests it first and would end at once
    // on false.
    m_bRunning = true;
    auto thread = std::make_unique<CStoppableThread>();
    // The lambda's copy of the shared_ptr is what keeps the service alive for the thread, even
    // after every other owner has let go.
    const bool started = thread->Start(
        [service = shared_from_this(), controller = m_pCurrent] { MonitorThreadProc(*service, *controller); });
    if (!started) {
        m_bRunning = false;
        m_pCurrent = nullptr;
        return false;
    }
    m_pThread = std::move(thread);
    return true;
}

void CControllerService::DisconnectMachine()
{
    // Asked before the thread is stopped, so that a disconnect with nothing running leaves no
    // event.
    if (IsTraced(TraceDomain::kService) && IsMonitorThreadAlive()) {
        CTraceEvent(TraceDomain::kService, "service").Text("event", "disconnect").Text("device", m_strDeviceName);
    }
    // Cleared before the stop request: a monitor whose wait is cut short then finds its loop
    // condition false, and StoreStatus drops whatever a late cycle brings.
    m_bRunning = false;
    if (m_pThread) {
        m_pThread->RequestStop();
        if (m_pThread->WaitForEnd(kMonitorJoinTimeout)) {
            m_pThread.reset();
        } else {
            // There is no forcing a thread to end: it is left to finish by itself. It holds this
            // object, so nothing it uses goes away, its waits end early now, and it closes the port
            // itself once the call it is stuck in returns.
            m_pThread->Abandon();
            if (IsTraced(TraceDomain::kService)) {
                CTraceEvent(TraceDomain::kService, "service")
                    .Text("event", "thread-abandoned")
                    .Number("limit", kMonitorJoinTimeout);
            }
        }
    }
    m_pCurrent = nullptr;
    // StoreStatus tests m_bRunning under this same lock. A late cycle therefore either stores
    // before this reset and is wiped by it, or sees false and stores nothing. The reset itself
    // posts no notice.
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_status.state = kNoStatus;
    m_accessLockFault = {};
    m_failureCause = FailureCause::kNone;
}

void CControllerService::MonitorThreadProc(CControllerService& service, CVeskRemoteController& controller)
{
    TraceServiceEvent("thread-start");
    // Not connected yet: a first cycle that cannot open the machine is told as a disconnect too.
    PortCycle last = PortCycle::kConnected;
    while (service.m_bRunning) {
        RemoteStatus status;
        SLockFileFault accessLockFault;
        FailureCause cause;
        PortCycle port;
        {
            // One lock spans the read, the fault and the cause, so that all three belong to the
            // same cycle; a request let in between could change the controller's last cause.
            std::lock_guard<std::mutex> lock(service.m_csController);
            status = ReadStatusOrReopen(controller, service.m_strDeviceName, port);
            accessLockFault = controller.GetAccessLockFault();
            cause = controller.GetLastFailureCause();
        }
        TraceConnectionChange(last, port, cause);
        last = port;
        service.StoreStatus(status, accessLockFault, cause);
        // The pause comes on top of the cycle's own work, so a cycle of 50 ms repeats about every
        // 350 ms. The controller lock is free meanwhile, which is when requests get their turn.
        Sleep(kMonitorInterval);
    }
    {
        // The port is closed here, by the thread that used it, so this also happens when
        // DisconnectMachine has stopped waiting.
        std::lock_guard<std::mutex> lock(service.m_csController);
        controller.Disconnect();
    }
    TraceServiceEvent("thread-end");
}

RemoteStatus CControllerService::ReadStatusOrReopen(CVeskRemoteController& controller, const std::wstring& deviceName,
                                                    PortCycle& port)
{
    const RemoteStatus status = controller.ReadStatus();
    port = PortCycle::kConnected;
    // Asked after the read, because the read is what can discover that the connection is gone.
    if (controller.IsPortConnected()) {
        return status;
    }
    // A failed open is tried again in the next cycle.
    port = PortCycle::kClosed;
    if (!controller.Open(deviceName)) {
        return status;
    }
    port = PortCycle::kOpened;
    // The status read before the open is out of date, so a second read replaces it. The cycle
    // counts as opened whatever this read gives.
    return controller.ReadStatus();
}

// Every open, and the first cycle of each spell without a connection; a connection kept is no event.
void CControllerService::TraceConnectionChange(PortCycle last, PortCycle now, FailureCause cause)
{
    // With last starting as connected, the cycles closed, closed, opened, connected, closed leave
    // three events: disconnected at the first, connected at the third and disconnected at the
    // fifth.
    if (!IsTraced(TraceDomain::kService)) {
        return;
    }
    if (now == PortCycle::kOpened) {
        CTraceEvent(TraceDomain::kService, "service").Text("event", "connected");
    } else if (now == PortCycle::kClosed && last != PortCycle::kClosed) {
        CTraceEvent(TraceDomain::kService, "service").Text("event", "disconnected").Text("cause", FailureCauseKey(cause));
    }
}

void CControllerService::StoreStatus(const RemoteStatus& status, const SLockFileFault& accessLockFault,
                                     FailureCause cause)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_csStatus);
        // A disconnect has reset the status, or is about to.
        if (!m_bRunning) {
            return;
        }
        // Compared before the old status is overwritten. After a connect the old state is
        // kNoStatus, so the first different state already gives a notice.
        changed = status.state != m_status.state;
        m_status = status;
        m_accessLockFault = accessLockFault;
        m_failureCause = cause;
    }
    if (changed) {
        // Posted after the status lock is released, so a receiver that asks for the status at once
        // does not have to wait for this thread.
        PostDeviceNotice(m_hStatusNoticeTarget, kNoticeMachineStatusChanged, status.state);
    }
}

void CControllerService::SetStatusNoticeTarget(NoticeTarget target)
{
    // The target is atomic, so it can change while the monitor runs; a notice being posted at that
    // moment may still go to the old one.
    m_hStatusNoticeTarget = target;
}

RemoteStatus CControllerService::GetMachineStatus()
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_status;
}

SLockFileFault CControllerService::GetAccessLockFault()
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_accessLockFault;
}

bool CControllerService::HasMachine()
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_status.state != kNoStatus;
}

template <typename NoMachine, typename Operation>
auto CControllerService::CallWithMachine(const char* request, NoMachine onNoMachine, Operation operation)
    -> decltype(onNoMachine())
{
    // HasMachine takes and releases the status lock before the controller lock is taken. The
    // answer is a snapshot: the monitor may lose the machine while this call waits for its turn,
    // and the operation then has to report that itself.
    const bool hasMachine = HasMachine();
    if (IsTraced(TraceDomain::kService)) {
        CTraceEvent(TraceDomain::kService, "service")
            .Text("event", "request")
            .Text("request", request)
            .Flag("machine", hasMachine);
    }
    if (hasMachine) {
        std::lock_guard<std::mutex> lock(m_csController);
        if (m_pCurrent != nullptr) {
            // The controller lock is held until the operation returns, so the monitor cannot use
            // the port in the middle of a request.
            return operation(*m_pCurrent);
        }
    }
    return onNoMachine();
}

template <typename Operation>
bool CControllerService::CallRequest(const char* request, Operation operation)
{
    // Tells an operation that ran and failed from one that never ran, since both give false.
    bool reached = false;
    const bool succeeded = CallWithMachine(request, [] { return false; }, [&](CVeskRemoteController& controller) {
        reached = true;
        const bool done = operation(controller);
        // Read while CallWithMachine still holds the controller lock, before the monitor's next
        // cycle can replace the controller's last cause.
        m_requestFailureCause = done ? FailureCause::kNone : controller.GetLastFailureCause();
        return done;
    });
    if (!reached) {
        // The two locks are never held together.
        const FailureCause cause = GetMachineFailureCause();
        std::lock_guard<std::mutex> lock(m_csController);
        m_requestFailureCause = cause;
    }
    return succeeded;
}

bool CControllerService::GetMachineVersionText(std::wstring& text, int index)
{
    return CallWithMachine(
        "version-text",
        [&] {
            text.clear();
            return false;
        },
        [&](CVeskRemoteController& controller) { return controller.GetVersionText(index, text); });
}

bool CControllerService::GetMachineError(std::uint16_t& first, std::uint16_t& second)
{
    return CallWithMachine(
        "error",
        [&] {
            first = 0;
            second = 0;
            return false;
        },
        [&](CVeskRemoteController& controller) { return controller.ReadErrorCode(first, second); });
}

bool CControllerService::StartImageUpdate(std::uint8_t unitId)
{
    return CallRequest("start-image-update",
                       [&](CVeskRemoteController& controller) { return controller.StartImageUpdate(unitId); });
}

bool CControllerService::SendFileToMachine(CFile& source, const wchar_t* documentName)
{
    return CallRequest("send-file",
                       [&](CVeskRemoteController& controller) { return controller.SendFile(source, documentName); });
}

SendState CControllerService::GetLastSendState()
{
    // Not made through CallRequest, so asking for the state leaves the failure cause of the send
    // before it in place.
    return CallWithMachine("send-state", [] { return SendState::kUnknown; },
                           [](CVeskRemoteController& controller) { return controller.GetLastSendState(); });
}

bool CControllerService::CancelLastSend()
{
    // Like GetLastSendState, this leaves the stored request failure cause alone.
    return CallWithMachine("cancel-send", [] { return false; },
                           [](CVeskRemoteController& controller) { return controller.CancelLastSend(); });
}

bool CControllerService::ContinueImageUpdate(std::uint32_t value)
{
    return CallRequest("continue-image-update",
                       [&](CVeskRemoteController& controller) { return controller.ContinueImageUpdate(value); });
}

FailureCause CControllerService::GetMachineFailureCause()
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_failureCause;
}

FailureCause CControllerService::GetRequestFailureCause()
{
    // This waits for the controller lock, so it can take as long as a monitor cycle or a request
    // in progress.
    std::lock_guard<std::mutex> lock(m_csController);
    return m_requestFailureCause;
}

bool CControllerService::UseSimulatedMachine(NoticeTarget target)
{
    if (IsMonitorThreadAlive() || target == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_csController);
    // With a target the simulated port stays current even when no simulated machine answers yet.
    m_usbController.OpenSimulator(target);
    return true;
}

namespace {

// The run's service. At exit it is disconnected; a monitor thread abandoned then keeps the object
// alive until it ends.
struct SServiceOfTheRun {
    std::shared_ptr<CControllerService> service = CControllerService::Create();
    ~SServiceOfTheRun() { service->DisconnectMachine(); }
};

CControllerService& TheService()
{
    // Built once, by whichever free function is called first, and destroyed at exit, when its
    // destructor stops the monitor.
    static SServiceOfTheRun run;
    return *run.service;
}

} // namespace

bool IsMonitorRunning()
{
    return TheService().IsMonitorRunning();
}

bool ConnectMachine(const std::wstring& deviceName, int connectionType)
{
    return TheService().ConnectMachine(deviceName, connectionType);
}

void DisconnectMachine()
{
    TheService().DisconnectMachine();
}

RemoteStatus GetMachineStatus()
{
    return TheService().GetMachineStatus();
}

SLockFileFault GetMachineAccessLockFault()
{
    return TheService().GetAccessLockFault();
}

bool GetMachineVersionText(std::wstring& text, int index)
{
    return TheService().GetMachineVersionText(text, index);
}

bool GetMachineError(std::uint16_t& first, std::uint16_t& second)
{
    return TheService().GetMachineError(first, second);
}

bool StartImageUpdate(std::uint8_t unitId)
{
    return TheService().StartImageUpdate(unitId);
}

bool SendFileToMachine(CFile& source, const wchar_t* documentName)
{
    // The monitor waits for the controller lock while the send call runs, so GetMachineStatus
    // keeps giving the status stored before it.
    return TheService().SendFileToMachine(source, documentName);
}

SendState GetLastSendState()
{
    return TheService().GetLastSendState();
}

bool CancelLastSend()
{
    // The cancel needs the controller lock too, so it acts only after a running SendFileToMachine
    // call has returned and cannot cut into it.
    return TheService().CancelLastSend();
}

bool ContinueImageUpdate(std::uint32_t value)
{
    return TheService().ContinueImageUpdate(value);
}

FailureCause GetMachineFailureCause()
{
    return TheService().GetMachineFailureCause();
}

FailureCause GetRequestFailureCause()
{
    return TheService().GetRequestFailureCause();
}

bool UseSimulatedMachine(NoticeTarget target)
{
    // To be called before ConnectMachine, since a live monitor thread makes it return false.
    return TheService().UseSimulatedMachine(target);
}

void SetStatusNoticeTarget(NoticeTarget target)
{
    TheService().SetStatusNoticeTarget(target);
}
