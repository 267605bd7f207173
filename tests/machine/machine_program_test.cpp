// The simulated machine program serving its TCP end, as end-to-end tests start it.

#include <gtest/gtest.h>

#include "tests/machine/lan_test_client.h"
#include "tests/machine/test_images.h"
#include "tests/support/machine_process.h"

namespace {

// Starts the program as a separate process, learns its ports from the running machine, then uses
// both TCP connections as a client would: a request with its reply on the control port, an image
// on the data port. The machine is stopped last, and new connections to the same endpoints must
// then fail.
TEST(MachineProgram, ServesTheTcpEndUntilStoppedThenRefuses)
{
    CMachineProcess machine(LanEndOptions("127.0.20.11"));
    ASSERT_TRUE(machine.IsReady());
    const std::vector<std::string> ready = machine.Events("ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(JsonText(ready[0], "address"), "127.0.20.11");
    SIpv4Endpoint control;
    SIpv4Endpoint data;
    const SLanPorts ports = ReadyLanPorts(machine);
    ASSERT_TRUE(ResolveIpv4("127.0.20.11", ports.control, control));
    ASSERT_TRUE(ResolveIpv4("127.0.20.11", ports.data, data));

    CLanTestClient client(control);
    EXPECT_EQ(client.Exchange(VendorReadPayload(2, 4)), BuildLanFrame({0, 0, 2, 0, 1, 0, 0x34, 0x12}));
    client.CloseOrderly();
    CLanTestClient job(data);
    ASSERT_TRUE(job.Send(MakeTestImage(' ', "MAIN V310")));
    job.CloseOrderly();
    // Sending only hands the bytes over, so the test waits for the program to log the job with all
    // 1000 bytes before stopping it.
    EXPECT_TRUE(machine.WaitForEvents("lan-job", 1, 3000, [](const std::string& line) {
        return JsonNumber(line, "size") == 1000;
    }));

    EXPECT_EQ(machine.Stop(), 0);
    EXPECT_FALSE(CLanTestClient(control).IsConnected());
    EXPECT_FALSE(CLanTestClient(data).IsConnected());
}

} // namespace
