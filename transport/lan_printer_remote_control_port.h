#pragma once
// The machine on the network as the computer knows it: a CUPS queue of the machine's driver whose
// device URI names the machine's host (socket://host[:port]). The port finds that host, hands it
// to a wrapped LAN port and forwards the protocol traffic to it; whole files go as raw jobs through
// the queue, so CUPS delivers them.

#include <string>
#include <vector>

#include "protocol/remote_control_port.h"

class CLANPrinterRemoteControlPort : public IRemoteControlPort {
public:
    // The wrapped port is not owned and must outlive this one.
    explicit CLANPrinterRemoteControlPort(ILANRemoteControlPort* lanPort);

    // Resolves the queue to its host, gives the host to the wrapped port and opens that.
    bool Open() override;
    bool Close() override;
    bool IsConnected() override;
    bool EnsureConnected() override;
    // One raw CUPS job to the queue.
    bool SendFile(CFile& source, const wchar_t* documentName) override;
    bool VendorWrite(std::uint16_t request, const void* data, int length) override;
    int VendorRead(std::uint16_t request, void* buffer, int length) override;
    bool BulkWrite(const void* data, int length) override;
    int BulkRead(void* buffer, int length) override;
    // The printer name.
    const wchar_t* GetName() override;
    bool Lock(std::uint32_t timeoutMilliseconds) override;
    void Unlock() override;
    // Its own look-ups' and jobs' causes, and the wrapped port's for what it forwards.
    FailureCause GetLastFailureCause() override;
    // The CUPS job of the last successful SendFile, asked after by its id.
    SendState GetLastSendState() override;
    bool CancelLastSend() override;

    // The queue the next Open resolves.
    void SetPrinterName(const std::wstring& name);
    // Lists the queues whose make-and-model is the driver name, case ignored (every queue when it
    // is null), and whose device URI names a network host. The number listed, or -1 when CUPS
    // cannot be asked.
    int EnumeratePrinters(const wchar_t* driverName);
    // Entry index of the last listing; null outside it.
    const wchar_t* GetPrinterName(int index) const;

private:
    // The result of a call forwarded to the wrapped port, whose cause becomes this port's.
    template <typename Result>
    Result Forwarded(Result result);

    std::wstring m_strPrinterName;
    ILANRemoteControlPort* m_pLanPort;
    std::vector<std::wstring> m_printers;
    int m_nLastJobId;  // 0: no job sent yet
    FailureCause m_lastCause;
};

// The network host of the named queue; false when the spooler has no such queue or its port names
// no network host.
bool FindPrinterHost(const std::wstring& printerName, std::wstring& host);
