#pragma once
// A protocol controller over a scripted port under a fake clock.

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_controller.h"

class ControllerTest : public ::testing::Test {
protected:
    // Every exchange gives back exactly the lock levels it took.
    void TearDown() override
    {
        EXPECT_EQ(port.LockLevel(), 0);
        EXPECT_EQ(port.UnbalancedUnlocks(), 0);
    }

    // Opens with a probe reply that sets the byte order wanted, then forgets the calls so far.
    void OpenWithByteOrder(bool swapped)
    {
        port.PlayVendorRead(kRequestByteOrder, PortReply::Data(swapped ? Bytes{1, 0, 0x12, 0x34} : Bytes{1, 0, 0x34, 0x12}));
        ASSERT_TRUE(controller.OpenPort());
        ASSERT_EQ(controller.IsSwappingBytes(), swapped);
        port.ClearCalls();
    }

    int CountRequests(PortOp op, std::uint16_t request) const
    {
        int count = 0;
        for (const PortCall& call : port.Calls()) {
            count += call.op == op && call.request == request;
        }
        return count;
    }

    CFakeClock clock;
    CScriptedPort port;
    CTestController controller{&port};
};
