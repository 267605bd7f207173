// The LAN printer-queue port against a private scheduler: which queues it takes for machines, how
// it finds the machine's host behind a queue, and the raw jobs the scheduler delivers to the host.

#include <gmock/gmock.h>

#include <chrono>
#include <string>

#include "platform/file.h"
#include "tests/support/bytes.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/scripted_lan_peer.h"
#include "transport/lan_printer_remote_control_port.h"
#include "transport/linux/network_device_uri.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// ---- device URIs ----

struct SUriCase {
    const char* what;
    const char* uri;
    bool isNetwork;
    // What the output parameter must hold afterwards. For a refused URI that is the value the test
    // put in, so a refusal may not clear or half-fill it.
    const wchar_t* host;
};

void PrintTo(const SUriCase& uri, std::ostream* out)
{
    *out << uri.what;
}

class NetworkDeviceUriTest : public ::testing::TestWithParam<SUriCase> {
};

TEST_P(NetworkDeviceUriTest, GivesTheHostOfAnAppSocketUriOnly)
{
    // Starts as a visible marker because an empty string would hide a parser that clears the host
    // before it fails.
    std::wstring host = L"untouched";

    EXPECT_EQ(ParseNetworkDeviceUri(GetParam().uri, host), GetParam().isNetwork);
    EXPECT_EQ(host, GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Uris, NetworkDeviceUriTest,
    ::testing::Values(SUriCase{"AddressAndPort", "socket://192.0.2.7:9100", true, L"192.0.2.7"},
                      SUriCase{"HostWithoutPort", "socket://trv-61kz.example", true, L"trv-61kz.example"},
                      SUriCase{"HostWithOptions", "socket://trv.example:9100/?waiteof=false", true, L"trv.example"},
                      SUriCase{"EncodedHost", "socket://trv%2D61kz.example", true, L"trv-61kz.example"},
                      SUriCase{"UsbDevice", "usb://KOVALTA/TRV-61KZ?serial=A1", false, L"untouched"},
                      SUriCase{"OtherNetworkScheme", "lpd://192.0.2.7/queue", false, L"untouched"},
                      SUriCase{"NoHost", "socket://", false, L"untouched"},
                      SUriCase{"NoUri", "", false, L"untouched"},
                      SUriCase{"NotAUri", "socket", false, L"untouched"}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- a wrapped port that records what reaches it ----

class CRecordingLanPort : public ILANRemoteControlPort {
public:
    bool Open() override
    {
        calls.push_back(L"Open " + address);
        return opens;
    }
    bool Close() override { return Record(L"Close", true); }
    bool IsConnected() override { return Record(L"IsConnected", true); }
    // Fails while IsConnected succeeds, so a forwarder that returns a fixed result, or calls the
    // wrong one of the two, is noticed.
    bool EnsureConnected() override { return Record(L"EnsureConnected", false); }
    bool SendFile(CFile&, const wchar_t*) override { return Record(L"SendFile", true); }
    bool VendorWrite(std::uint16_t request, const void*, int length) override
    {
        return Record(L"VendorWrite " + std::to_wstring(request) + L" " + std::to_wstring(length), true);
    }
    // The result 5 differs from the length of 8 the test asks for, which tells a passed-on result
    // from an echoed length. BulkRead does the same with 3 for 12.
    int VendorRead(std::uint16_t request, void*, int length) override
    {
        Record(L"VendorRead " + std::to_wstring(request) + L" " + std::to_wstring(length), true);
        return 5;
    }
    bool BulkWrite(const void*, int length) override { return Record(L"BulkWrite " + std::to_wstring(length), false); }
    int BulkRead(void*, int length) override
    {
        Record(L"BulkRead " + std::to_wstring(length), true);
        return 3;
    }
    const wchar_t* GetName() override { return L"LANOneShotRemote"; }
    bool Lock(std::uint32_t timeout) override { return Record(L"Lock " + std::to_wstring(timeout), true); }
    void Unlock() override { Record(L"Unlock", true); }
    // Leaves no entry in calls, so a test can ask for the cause between steps without disturbing
    // the exact call lists it compares later.
    FailureCause GetLastFailureCause() override { return cause; }
    // The wrapped port has no jobs of its own.
    SendState GetLastSendState() override
    {
        // Recorded although it does nothing else: the job tests expect an empty call list, so a
        // port that asked here about its own jobs would fail them.
        Record(L"GetLastSendState", false);
        return SendState::kUnknown;
    }
    bool CancelLastSend() override { return Record(L"CancelLastSend", false); }
    const wchar_t* GetAddress() override { return address.c_str(); }
    // Not recorded itself; a new address shows in the next Open entry or by reading the field
    // directly.
    void SetAddress(const std::wstring& newAddress) override { address = newAddress; }

    bool Record(const std::wstring& call, bool result)
    {
        calls.push_back(call);
        return result;
    }

    std::wstring address;
    bool opens = true;
    // Stays as the test set it, since no call resets it. A test that wants a success after a
    // failure has to put it back to kNone.
    FailureCause cause = FailureCause::kNone;
    std::vector<std::wstring> calls;
};

// The member order matters: port is built with a pointer to lanPort, so lanPort must be
// constructed earlier and destroyed later. The scheduler is up before both and goes last.
class LanPrinterPortTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test talks to a scheduler that
    // did not start.
    void SetUp() override { ASSERT_TRUE(cupsd.IsRunning()); }

    // Count must be what the last EnumeratePrinters returned. Beyond it GetPrinterName gives null,
    // and a wstring cannot be built from null.
    std::vector<std::wstring> Listed(int count) const
    {
        std::vector<std::wstring> names;
        for (int i = 0; i < count; ++i) {
            names.emplace_back(port.GetPrinterName(i));
        }
        return names;
    }

    CPrivateCupsd cupsd;
    CRecordingLanPort lanPort;
    CLANPrinterRemoteControlPort port{&lanPort};
};

// ---- EnumeratePrinters ----

struct SListingCase {
    const char* what;
    const wchar_t* driverName;
    std::vector<std::wstring> listed;
};

void PrintTo(const SListingCase& listing, std::ostream* out)
{
    *out << listing.what;
}

// Takes the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class LanPrinterListingTest : public LanPrinterPortTest, public ::testing::WithParamInterface<SListingCase> {
protected:
    void SetUp() override
    {
        LanPrinterPortTest::SetUp();
        // Added without a driver argument, yet expected under the machine's driver name. The USB
        // queue below is added the same way, so only its URI can keep it out of the listing.
        ASSERT_TRUE(cupsd.AddQueue("TRV-Net", "socket://192.0.2.7:9100"));
        // Differs from the machine's driver name only in case and is still expected, which pins a
        // comparison without regard to case.
        ASSERT_TRUE(cupsd.AddQueue("trv-lower", "socket://trv.example", "kovalta trv-61kz"));
        ASSERT_TRUE(cupsd.AddQueue("TRV-Usb", "usb://KOVALTA/TRV-61KZ?serial=A1"));
        ASSERT_TRUE(cupsd.AddQueue("Label", "socket://192.0.2.9", "OTHER Label Printer"));
        // A queue with an empty driver name is listed only when the caller passes null, not when
        // it asks for the empty name.
        ASSERT_TRUE(cupsd.AddQueue("Bare", "socket://192.0.2.10", ""));
    }
};

TEST_P(LanPrinterListingTest, ListsTheNetworkQueuesOfTheDriverInTheSchedulersOrder)
{
    // The queues were added with TRV-Net first, but trv-lower is expected ahead of it: the order
    // is by name without regard to case, not by time of creation.
    const int count = port.EnumeratePrinters(GetParam().driverName);

    ASSERT_EQ(count, static_cast<int>(GetParam().listed.size()));
    EXPECT_THAT(Listed(count), ElementsAreArray(GetParam().listed));
    // Valid indexes run from 0 to count - 1; the neighbours on both sides must give null instead
    // of reading outside the list.
    EXPECT_EQ(port.GetPrinterName(-1), nullptr);
    EXPECT_EQ(port.GetPrinterName(count), nullptr);
    EXPECT_THAT(lanPort.calls, IsEmpty());
}

// A null driver name means no filter, while an empty one is a filter that matches nothing. Mixing
// the two up would either offer foreign printers or hide them all.
INSTANTIATE_TEST_SUITE_P(
    DriverNames, LanPrinterListingTest,
    ::testing::Values(
        // Never the machine's USB queue.
        SListingCase{"MachineDriver", L"KOVALTA TRV-61KZ", {L"trv-lower", L"TRV-Net"}},
        SListingCase{"MachineDriverInLowerCase", L"kovalta trv-61kz", {L"trv-lower", L"TRV-Net"}},
        SListingCase{"AnyDriver", nullptr, {L"Bare", L"Label", L"trv-lower", L"TRV-Net"}},
        SListingCase{"EmptyDriverName", L"", {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LanPrinterPortTest, ListingFailsOnASchedulerWithoutQueuesAndOnOneThatCannotBeAsked)
{
    // The two empty outcomes differ: -1 when the scheduler has no queue at all, 0 when it has
    // queues but none that fits, as with the USB queue added next.
    EXPECT_EQ(port.EnumeratePrinters(L"KOVALTA TRV-61KZ"), -1);

    ASSERT_TRUE(cupsd.AddQueue("TRV-Usb", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    EXPECT_EQ(port.EnumeratePrinters(L"KOVALTA TRV-61KZ"), 0);

    ASSERT_TRUE(cupsd.AddQueue("TRV-Net", "socket://192.0.2.7"));
    ASSERT_EQ(port.EnumeratePrinters(L"KOVALTA TRV-61KZ"), 1);
    // Points the client at a socket path that the test does not create, so asking fails while the
    // private scheduler itself keeps running.
    UseCupsServer((cupsd.GetDirectory() / "nobody.sock").string());
    EXPECT_EQ(port.EnumeratePrinters(L"KOVALTA TRV-61KZ"), -1);
    // One name was listed before the failure. A failed listing must drop it, or the caller could
    // pick a queue from an outdated list.
    EXPECT_EQ(port.GetPrinterName(0), nullptr);
}

// ---- Open and the forwarded operations ----

TEST_F(LanPrinterPortTest, OpenGivesTheQueuesHostToTheWrappedPortAndOpensIt)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV-Net", "socket://192.0.2.7:9100"));
    port.SetPrinterName(L"TRV-Net");

    EXPECT_TRUE(port.Open());
    // The look-up still succeeds, so this false can only be the wrapped port's own result handed
    // through. Its second Open entry shows the call got that far.
    lanPort.opens = false;
    EXPECT_FALSE(port.Open());

    EXPECT_THAT(lanPort.calls, ElementsAre(L"Open 192.0.2.7", L"Open 192.0.2.7"));
    // The name is the queue's, not the LANOneShotRemote that the wrapped port reports.
    EXPECT_STREQ(port.GetName(), L"TRV-Net");
}

TEST_F(LanPrinterPortTest, OpenWithoutANetworkHostFailsWithoutTouchingTheWrappedPort)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV-Usb", "usb://KOVALTA/TRV-61KZ?serial=A1"));

    // Three ways to have no host: no queue chosen, a queue whose URI is not a network one, and a
    // queue the scheduler does not know.
    for (const wchar_t* name : {L"", L"TRV-Usb", L"No-Such-Queue"}) {
        port.SetPrinterName(name);
        EXPECT_FALSE(port.Open()) << name;
    }
    EXPECT_THAT(lanPort.calls, IsEmpty());
    EXPECT_EQ(lanPort.address, L"");
}

// The port's own look-up through the scheduler says why it failed; what it forwards fails for
// the wrapped port's reason.
TEST_F(LanPrinterPortTest, ItsCausesAreItsLookUpsAndTheWrappedPorts)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV-Net", "socket://192.0.2.7"));
    ASSERT_TRUE(cupsd.AddQueue("TRV-Usb", "usb://KOVALTA/TRV-61KZ?serial=A1"));
    for (const wchar_t* name : {L"TRV-Usb", L"No-Such-Queue"}) {
        port.SetPrinterName(name);
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kNoDevice) << name;
    }

    port.SetPrinterName(L"TRV-Net");
    lanPort.opens = false;
    // The look-up works this time, so the cause must change from the kNoDevice of the loop to the
    // wrapped port's kTimedOut.
    lanPort.cause = FailureCause::kTimedOut;
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kTimedOut);
    lanPort.cause = FailureCause::kNone;
    EXPECT_TRUE(port.IsConnected());
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kNone);

    // Jobs go to the scheduler, not to the wrapped port. With lanPort.cause at kNone, a kRefused
    // can only come from the port's own request.
    ASSERT_TRUE(cupsd.RejectJobs("TRV-Net"));
    CMemFile empty;
    EXPECT_FALSE(port.SendFile(empty, nullptr));
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kRefused);
    cupsd.Stop();
    // lanPort.opens is still false, so the result alone would not show where Open failed. The
    // cause does: kSchedulerStopped comes from the look-up, while the wrapped port would say
    // kNone.
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kSchedulerStopped);
    EXPECT_EQ(port.EnumeratePrinters(L"KOVALTA TRV-61KZ"), -1);
    EXPECT_EQ(port.GetLastFailureCause(), FailureCause::kSchedulerStopped);
}

TEST_F(LanPrinterPortTest, ForwardsTheProtocolTrafficWithItsArgumentsAndResults)
{
    // Large enough for the longest length passed below, 16. The lengths all differ, so a swapped
    // argument shows in the recorded calls.
    std::uint8_t buffer[16] = {};

    EXPECT_TRUE(port.Lock(250));
    EXPECT_TRUE(port.VendorWrite(639, buffer, 4));
    EXPECT_EQ(port.VendorRead(1, buffer, 8), 5);
    EXPECT_FALSE(port.BulkWrite(buffer, 16));
    EXPECT_EQ(port.BulkRead(buffer, 12), 3);
    port.Unlock();
    EXPECT_TRUE(port.IsConnected());
    EXPECT_FALSE(port.EnsureConnected());
    EXPECT_TRUE(port.Close());

    EXPECT_THAT(lanPort.calls, ElementsAre(L"Lock 250", L"VendorWrite 639 4", L"VendorRead 1 8", L"BulkWrite 16",
                                           L"BulkRead 12", L"Unlock", L"IsConnected", L"EnsureConnected", L"Close"));
}

// ---- SendFile ----

TEST_F(LanPrinterPortTest, SendFileIsARawJobThatTheSchedulerDeliversToTheHost)
{
    CScriptedLanPeer machine("127.0.30.1");
    ASSERT_TRUE(machine.IsListening());
    // The peer chooses its data port, so the URI has to carry it; without one the scheduler would
    // deliver to the default port of the scheme.
    ASSERT_TRUE(cupsd.AddQueue("TRV-Net", "socket://127.0.30.1:" + std::to_string(machine.GetDataPort())));
    port.SetPrinterName(L"TRV-Net");
    // More than one 32768-byte piece.
    const Bytes image = Pattern(70000);
    CMemFile source;
    ASSERT_TRUE(source.Write(image.data(), image.size()));
    // Writing leaves the position at the end; rewinding puts the whole image in front of a reader.
    source.SeekToBegin();

    // True means that the scheduler has taken the job, not that the machine has it, hence the
    // waiting below.
    ASSERT_TRUE(port.SendFile(source, nullptr));

    // Waits for the connection to end because the received bytes are complete only then.
    ASSERT_TRUE(machine.WaitForEndedDataConnections(1, std::chrono::seconds(20)));
    const std::vector<SLanPeerConnection> delivered = machine.GetDataConnections();
    ASSERT_EQ(delivered.size(), 1u);
    // 70000 bytes are two full pieces of 32768 and a rest of 4464, so lost or reordered pieces
    // show. Comparing inside EXPECT_TRUE keeps the whole image out of a failure message.
    EXPECT_TRUE(delivered[0].received == image) << "delivered " << delivered[0].received.size() << " bytes";
    // The last byte can arrive before the scheduler marks the job completed, so the state is read
    // only once it is idle.
    ASSERT_TRUE(cupsd.WaitUntilIdle());
    const std::vector<SCupsJob> jobs = cupsd.GetJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, "TRV-Net");
    // The job name used when SendFile gets null as its second argument.
    EXPECT_EQ(jobs[0].name, "RemoteController");
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(port.GetLastSendState(), SendState::kDelivered);
    EXPECT_THAT(lanPort.calls, IsEmpty());
}

TEST_F(LanPrinterPortTest, JobWaitingInAStoppedQueueIsPendingUntilCancelled)
{
    ASSERT_TRUE(cupsd.AddQueue("TRV-Net", "socket://127.0.30.1"));
    // A stopped queue still accepts jobs but does not print them, unlike one that rejects jobs.
    // That holds the job in the pending state for as long as the test needs.
    ASSERT_TRUE(cupsd.StopQueue("TRV-Net"));
    port.SetPrinterName(L"TRV-Net");
    CMemFile source;
    ASSERT_TRUE(source.Write("G28", 3));
    source.SeekToBegin();
    // No job has been sent yet, so there is no state to report.
    EXPECT_EQ(port.GetLastSendState(), SendState::kUnknown);

    ASSERT_TRUE(port.SendFile(source, nullptr));
    EXPECT_EQ(port.GetLastSendState(), SendState::kPending);
    EXPECT_TRUE(port.CancelLastSend());

    // A job cancelled at the scheduler is reported as kAborted; the port has to remember which job
    // was its last to find this out.
    EXPECT_EQ(port.GetLastSendState(), SendState::kAborted);
    const std::vector<SCupsJob> jobs = cupsd.GetJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
    EXPECT_THAT(lanPort.calls, IsEmpty());
}

TEST_F(LanPrinterPortTest, SendFileToAQueueThatIsNotThereFails)
{
    const Bytes image = Pattern(100);
    CMemFile source;
    ASSERT_TRUE(source.Write(image.data(), image.size()));
    source.SeekToBegin();
    port.SetPrinterName(L"No-Such-Queue");

    EXPECT_FALSE(port.SendFile(source, L"Image"));
    // The failure must not leave a job behind under some other queue.
    EXPECT_THAT(cupsd.GetJobs(), IsEmpty());
}

} // namespace
