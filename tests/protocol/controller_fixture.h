#pragma once
// A protocol controller over a scripted port under a fake clock.

#include <gtest/gtest.h>

#include "protocol/vesk_remote_controller.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_port.h"

class CTestController final : public CVeskRemoteController {
public:
    explicit CTestController(IRemoteControlPort* port) : CVeskRemoteController(port) {}
    int EnumerateDevices() override { return 0; }
    const wchar_t* GetPortName() override { return m_pPort->GetName(); }
    const wchar_t* GetDeviceName(int) override { return nullptr; }
    bool Open(const std::wstring&) override { return OpenPort(); }
    void Disconnect() override { ClosePort(); }
    bool OpenSimulator(NoticeTarget) override { return false; }
    std::uint8_t GetConnectionType() override { return kConnectionTypeUSB; }
};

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
