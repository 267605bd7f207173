// Programs that share one machine through the access lock, as separate processes against the
// simulated machine program's TCP end: their multi-request exchanges never interleave, and a
// program killed while it holds the lock frees it at once (the kernel lets go of it).
//
// A version text is an exchange of its own: the query (a vendor write of 257 + unit), then the
// reads of the reply (request 3). Each program asks for one unit's text, several times under one
// level of the lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/process_helpers.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/test_controller.h"
#include "transport/lan_one_shot_remote_control_port.h"

namespace {

using platform_test::CPipe;
using platform_test::RunChild;
using platform_test::WaitForChild;

constexpr std::uint32_t kPortTimeoutMilliseconds = 5000;
constexpr std::uint32_t kLockTimeoutMilliseconds = 10000;
constexpr int kVersionQuery = 257;  // + unit
constexpr int kReplyRead = 3;
const std::wstring kVersions[] = {L"V200 B200", L"V123 B045"};
constexpr int kExchanges = 20;
constexpr int kTextsPerExchange = 3;

class AccessLockProcessTest : public ::testing::Test {
protected:
    void StartMachine(const std::string& address)
    {
        m_address = address;
        std::vector<std::string> options = LanEndOptions(address);
        options.insert(options.end(), {"--unit1", "V123 B045"});
        m_machine = std::make_unique<CMachineProcess>(options);
        ASSERT_TRUE(m_machine->IsReady());
        m_controlPort = ReadyLanPorts(*m_machine).control;
        ASSERT_GT(m_controlPort, 0);
    }
    ~AccessLockProcessTest() override { RemoveAccessLockFile(LanAccessLockName(m_address)); }

    std::unique_ptr<CLANOneShotRemoteControlPort> OpenPort() const
    {
        auto port = std::make_unique<CLANOneShotRemoteControlPort>(kPortTimeoutMilliseconds,
                                                                   static_cast<std::uint16_t>(m_controlPort));
        port->SetAddress(std::wstring(m_address.begin(), m_address.end()));
        return port->Open() ? std::move(port) : nullptr;
    }
    // A program that waits for the start signal, then asks for the unit's version text in
    // exchanges of several texts, each under one level of the access lock. 0 when every text it
    // got was its unit's.
    pid_t StartProgram(int unit, CPipe& start) const
    {
        return RunChild([this, unit, &start] {
            start.CloseWriteEnd();
            const auto port = OpenPort();
            if (!port || !start.Receive()) {
                return 3;
            }
            CTestController controller(port.get());
            for (int exchange = 0; exchange < kExchanges; ++exchange) {
                if (!port->Lock(kLockTimeoutMilliseconds)) {
                    return 4;
                }
                for (int i = 0; i < kTextsPerExchange; ++i) {
                    std::wstring text;
                    if (!controller.GetVersionText(unit, text) || text != kVersions[unit]) {
                        return 5;
                    }
                    // Time for the other program to try its own exchange in the middle of this one.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                port->Unlock();
            }
            return 0;
        });
    }
    // The codes of the version queries and reply reads the machine received, in order.
    std::vector<long long> VersionExchanges() const
    {
        std::vector<long long> codes;
        for (const std::string& line : m_machine->Events("request")) {
            const long long code = JsonNumber(line, "code");
            if (code == kVersionQuery || code == kVersionQuery + 1 || code == kReplyRead) {
                codes.push_back(code);
            }
        }
        return codes;
    }

    std::string m_address;
    int m_controlPort = 0;
    std::unique_ptr<CMachineProcess> m_machine;
};

TEST_F(AccessLockProcessTest, TwoProgramsNeverInterleaveTheirExchanges)
{
    StartMachine("127.0.35.1");
    CPipe startFirst;
    CPipe startSecond;
    const pid_t first = StartProgram(0, startFirst);
    const pid_t second = StartProgram(1, startSecond);
    startFirst.Send();
    startSecond.Send();
    EXPECT_EQ(WaitForChild(first), 0) << "the first program got another unit's text or no answer";
    EXPECT_EQ(WaitForChild(second), 0) << "the second program got another unit's text or no answer";

    // Every query is followed by its reply's reads before the next query; the queries come in
    // runs of one program's exchange.
    const std::size_t queries = 2 * kExchanges * kTextsPerExchange;
    const auto isQuery = [](long long code) { return code != kReplyRead; };
    ASSERT_TRUE(m_machine->WaitForEvents("request", queries, 5000, [&](const std::string& line) {
        const long long code = JsonNumber(line, "code");
        return code == kVersionQuery || code == kVersionQuery + 1;
    }));
    const std::vector<long long> codes = VersionExchanges();
    std::vector<long long> queryCodes;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (isQuery(codes[i])) {
            queryCodes.push_back(codes[i]);
            EXPECT_TRUE(i + 1 < codes.size() && codes[i + 1] == kReplyRead) << "query " << queryCodes.size()
                                                                             << " has no reply read of its own";
        }
    }
    ASSERT_EQ(queryCodes.size(), queries);
    for (std::size_t exchange = 0; exchange < queries; exchange += kTextsPerExchange) {
        for (int i = 1; i < kTextsPerExchange; ++i) {
            EXPECT_EQ(queryCodes[exchange + i], queryCodes[exchange]) << "the exchange at query " << exchange
                                                                      << " was interleaved";
        }
    }
}

TEST_F(AccessLockProcessTest, AProgramKilledWhileHoldingTheLockFreesItAtOnce)
{
    StartMachine("127.0.35.2");
    const auto port = OpenPort();
    ASSERT_TRUE(port);
    CPipe held;
    const pid_t holder = RunChild([this, &held] {
        held.CloseReadEnd();
        const auto own = OpenPort();
        if (!own || !own->Lock(kLockTimeoutMilliseconds) || !held.Send()) {
            return 3;
        }
        for (;;) {
            pause();
        }
    });
    held.CloseWriteEnd();
    ASSERT_TRUE(held.Receive()) << "the other program never held the lock";
    const bool takenWhileHeld = port->Lock(100);

    kill(holder, SIGKILL);
    EXPECT_EQ(WaitForChild(holder), -1);
    EXPECT_FALSE(takenWhileHeld);
    ASSERT_TRUE(port->Lock(0)) << "the killed program's lock was not freed";
    char status[8];
    EXPECT_EQ(port->VendorRead(1, status, sizeof status), 8) << "the machine answers under the lock";
    port->Unlock();
}

} // namespace
