#pragma once
// The one way the program reaches its machine: one object for the run owns a controller per
// connection kind, and a monitor thread reads the machine's status every 300 ms and opens the
// machine again whenever it stops answering; a cycle whose open succeeds reads the status at once.
// Whenever the stored state word changes, a notice goes to the status notice target, so that a
// front end can poll at once instead of up to a whole cycle later. The firmware updater calls the
// free functions below, which act on the run's object.
//
// Two locks, never held together: the controller lock serialises every use of the controllers and
// their ports; the status lock guards the cached status and failure cause.
//
// The monitor thread shares ownership of the object, so that a thread abandoned by
// DisconnectMachine (it did not end within 10000 ms) never finds the object destroyed under it;
// it stops at its next chance, closes the port itself and lets go of the object. No new connection
// is made while such a thread still runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device_notice.h"
#include "platform/file.h"
#include "platform/stoppable_thread.h"
#include "protocol/remote_controller.h"
#include "protocol/vesk_lan_one_shot_remote_controller.h"
#include "protocol/vesk_usb_remote_controller.h"

inline constexpr std::uint32_t kMonitorInterval = 300;
inline constexpr std::uint32_t kMonitorJoinTimeout = 10000;
inline constexpr std::uint32_t kServiceLanPortTimeout = 5000;

class CControllerService : public std::enable_shared_from_this<CControllerService> {
public:
    static std::shared_ptr<CControllerService> Create();
    // Disconnects first when still connected. (An object whose monitor thread runs is never
    // destroyed: the thread holds it.)
    ~CControllerService();
    CControllerService(const CControllerService&) = delete;
    CControllerService& operator=(const CControllerService&) = delete;

    bool IsMonitorRunning() const;
    // Starts the monitor on the named machine over USB (connection type 1, the only one taken).
    // False while connected, for another type, or when the thread cannot be started.
    bool ConnectMachine(const std::wstring& deviceName, int connectionType);
    // Stops the monitor (waiting at most 10000 ms), closes the port and forgets the status.
    void DisconnectMachine();
    RemoteStatus GetMachineStatus();
    // Why the monitor's last open reached the machine but could not open its access lock file
    // (the machine then never answers); kNone otherwise, and after a disconnect.
    SLockFileFault GetAccessLockFault();

    // Each fails at once, without touching the port, while there is no status.
    bool GetMachineVersionText(std::wstring& text, int index);   // no machine: text emptied
    bool GetMachineError(std::uint16_t& first, std::uint16_t& second);  // no machine: both 0
    bool StartImageUpdate(std::uint8_t unitId);
    bool SendFileToMachine(CFile& source, const wchar_t* documentName);
    SendState GetLastSendState();  // no machine: kUnknown
    bool CancelLastSend();
    bool ContinueImageUpdate(std::uint32_t value);
    // Why the monitor's last cycle could not reach the machine (its status read, or the open that
    // followed when the machine did not answer), taken from the port in its cycle and kept beside
    // the status. kNone while the machine answers and while not connected.
    FailureCause GetMachineFailureCause();
    // Why the last request made through the functions above failed; kNone after one that succeeded.
    FailureCause GetRequestFailureCause();

    // For the simulator build of the program and for tests: before ConnectMachine, makes the USB
    // controller use the simulated port, whose device-change notices go to the target. The switch
    // stays even when no simulated machine answers yet. False, and nothing changes, while the
    // monitor runs or without a target.
    bool UseSimulatedMachine(NoticeTarget target);

    // Where the monitor posts kNoticeMachineStatusChanged, with the new state word, each time it
    // stores a state word that differs from the one before; 0 for nowhere. At any time.
    void SetStatusNoticeTarget(NoticeTarget target);

private:
    CControllerService();

    // How a monitor cycle left the port: still connected, opened anew, or neither.
    enum class PortCycle { kConnected, kOpened, kClosed };

    bool StartMonitor(const std::wstring& deviceName, int connectionType);
    // The controller is fixed for the thread's life, so the thread never reads m_pCurrent.
    static void MonitorThreadProc(CControllerService& service, CVeskRemoteController& controller);
    // Reads the status; when the port is not connected then, opens it and, when that succeeds,
    // reads the status it now answers.
    static RemoteStatus ReadStatusOrReopen(CVeskRemoteController& controller, const std::wstring& deviceName,
                                           PortCycle& port);
    // The monitor's connects and disconnects as service events.
    static void TraceConnectionChange(PortCycle last, PortCycle now, FailureCause cause);
    void StoreStatus(const RemoteStatus& status, const SLockFileFault& accessLockFault, FailureCause cause);
    // Running, or a thread abandoned by a disconnect has not ended yet.
    bool IsMonitorThreadAlive() const;
    bool HasMachine();
    // The operation on the current controller under the controller lock; without a machine, the
    // no-machine action and its result. The request names it in the service's events.
    template <typename NoMachine, typename Operation>
    auto CallWithMachine(const char* request, NoMachine onNoMachine, Operation operation) -> decltype(onNoMachine());
    // A request with a bool result, whose cause of failure is kept for GetRequestFailureCause.
    template <typename Operation>
    bool CallRequest(const char* request, Operation operation);

    CVeskUSBRemoteController m_usbController;
    CVeskLANOneShotRemoteController m_lanController;
    CVeskRemoteController* m_pCurrent;          // only ever used by the callers' thread
    std::wstring m_strDeviceName;
    RemoteStatus m_status;
    SLockFileFault m_accessLockFault;
    FailureCause m_failureCause;
    FailureCause m_requestFailureCause;  // under the controller lock
    std::unique_ptr<CStoppableThread> m_pThread;
    std::atomic<bool> m_bRunning;
    std::atomic<NoticeTarget> m_hStatusNoticeTarget;
    std::mutex m_csController;
    std::mutex m_csStatus;
};

// The run's service object.
bool IsMonitorRunning();
bool ConnectMachine(const std::wstring& deviceName, int connectionType);
void DisconnectMachine();
RemoteStatus GetMachineStatus();
SLockFileFault GetMachineAccessLockFault();
bool GetMachineVersionText(std::wstring& text, int index);
bool GetMachineError(std::uint16_t& first, std::uint16_t& second);
bool StartImageUpdate(std::uint8_t unitId);
bool SendFileToMachine(CFile& source, const wchar_t* documentName);
SendState GetLastSendState();
bool CancelLastSend();
bool ContinueImageUpdate(std::uint32_t value);
FailureCause GetMachineFailureCause();
FailureCause GetRequestFailureCause();
bool UseSimulatedMachine(NoticeTarget target);
void SetStatusNoticeTarget(NoticeTarget target);
