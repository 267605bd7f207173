#pragma once
// The machine's TCP end: control frames on one port (9500 unless told otherwise), whole job files
// as plain byte streams on another (9100), on a loopback address. Each control connection is
// served until the peer closes it, one reply frame per request frame; each data connection is
// one job, handed to the machine when the peer has sent it all. While the machine is away (a
// restart) both ports are closed and refuse connects; they listen again when it is back.
//
// A bulk write that arrives while the machine is writing an image is not taken and not answered:
// the connection ends, so the peer's bulk write fails instead of losing its data unseen (over USB
// the same state holds the bulk pipe).
//
// Events it logs, besides those of its two ports (see tcp_listener.h):
//   ready       link "lan", address, controlPort, dataPort (the ports in use, also when the
//               system chose them)
//   lan-job     size: a data connection's whole stream, handed to the machine
//   lan-busy    code, request: a vendor request answered busy (not carried out)
//   lan-fault   reply, fault: a reply frame sent wrong on purpose
//   stop        link "lan"
// A frame the machine cannot serve (invalid, longer than a frame may be, of an unknown kind or
// with a malformed payload) ends its connection; the reason is in that lan-disconnect.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine_log.h"
#include "machine/machine_runner.h"
#include "machine/machine_scenario.h"
#include "machine/tcp_listener.h"
#include "platform/clock.h"
#include "transport/lan_frame.h"

// The pause between the two parts of a reply the scenario splits.
inline constexpr std::uint32_t kSplitReplyPauseMilliseconds = 100;

class CTcpLink {
public:
    CTcpLink(CMachineRunner& runner, const MachineScenario& scenario, CMachineLog& log, std::string address,
             std::uint16_t controlPort = kLanControlPort, std::uint16_t dataPort = kLanDataPort);
    ~CTcpLink();
    CTcpLink(const CTcpLink&) = delete;
    CTcpLink& operator=(const CTcpLink&) = delete;

    // Listens on both ports (port 0: one the system chooses), starts serving and logs "ready".
    // False, with the reason for people in error, when the address does not resolve, lies outside
    // 127.0.0.0/8 (the machine answers whoever connects, so it serves this computer only) or a port
    // cannot be had.
    bool Start(std::string& error);
    // Closes both ports and ends every connection.
    void Stop();

private:
    // The reply to one request frame, or why the connection ends instead.
    struct ControlAnswer {
        std::vector<std::uint8_t> frame;
        bool split = false;
        std::string refusal;
    };

    ConnectionEnd ServeControl(CSocket& connection, const CTcpListener::MustEnd& mustEnd);
    ConnectionEnd ServeData(CSocket& connection, const CTcpListener::MustEnd& mustEnd);
    bool SendReply(CSocket& connection, const ControlAnswer& answer);

    // With the machine locked.
    ControlAnswer Answer(IMachine& machine, const std::uint8_t* payload, std::size_t size);
    ControlAnswer AnswerVendor(IMachine& machine, const std::uint8_t* payload, std::size_t size);
    ControlAnswer AnswerBulkRead(IMachine& machine, std::size_t size);
    ControlAnswer AnswerBulkWrite(IMachine& machine, const std::uint8_t* payload, std::size_t size);
    bool IsBusy(unsigned request) const;
    ControlAnswer Reply(const std::vector<std::uint8_t>& payload);
    bool FaultAt(unsigned faultyReply, unsigned reply, const char* fault);

    CMachineRunner& m_runner;
    MachineScenario m_scenario;
    CMachineLog& m_log;
    std::string m_strAddress;
    std::uint16_t m_nControlPort;
    std::uint16_t m_nDataPort;
    CSystemClock m_clock;
    CTcpListener m_control;
    CTcpListener m_data;
    std::optional<unsigned> m_observer;
    // Counted with the machine locked, over all control connections.
    unsigned m_nVendorRequests = 0;
    unsigned m_nReplies = 0;
};
