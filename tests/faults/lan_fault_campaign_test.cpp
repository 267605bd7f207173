// Faults of a machine on the network, played by the simulated machine program's TCP end, met by
// the LAN one-shot controller reached through a network queue of a private scheduler: one image
// update of the changer's firmware, request by request as the updater drives it. The controller
// service accepts only USB machines, so the LAN is proven at the controller. Each case asserts
// what the controller told its caller and what the machine took, and adds its row to the table.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "protocol/vesk_lan_one_shot_remote_controller.h"
#include "tests/faults/fault_table.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/machine_process.h"
#include "tests/support/machine_status.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/shipped_image.h"
#include "updater/firmware_image.h"

namespace {

constexpr std::uint32_t kPortTimeoutMilliseconds = 5000;
constexpr const char* kQueueName = "TRV-61KZ-Net";
constexpr const wchar_t* kWideQueueName = L"TRV-61KZ-Net";
constexpr int kChangerFirmwareRow = 3;

// Opening takes request and reply 1 (the byte-order probe); the start request is number 2 and
// the first status read after the machine's restart number 3.
constexpr const char* kStartRequest = "2";
constexpr const char* kFirstStatusReadAfterTheRestart = "3";

struct SLanFault {
    const char* name;
    const char* fault;
    std::vector<std::string> options;
    bool updated;
    std::size_t imagesTaken;
    const char* address;  // every case has a loopback address of its own (127.0.34.x)
};

void PrintTo(const SLanFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class LanFaultCampaign : public ::testing::TestWithParam<SLanFault> {
protected:
    ~LanFaultCampaign() override
    {
        m_controller.reset();
        RemoveAccessLockFile(LanAccessLockName(GetParam().address));
    }

    CPrivateCupsd m_cupsd;
    std::unique_ptr<CMachineProcess> m_machine;
    std::unique_ptr<CVeskLANOneShotRemoteController> m_controller;
};

TEST_P(LanFaultCampaign, CallerIsToldWhatTheMachineTook)
{
    const SLanFault& fault = GetParam();
    ASSERT_TRUE(m_cupsd.IsRunning());
    std::vector<std::string> options = kFastMachineOptions;
    options.insert(options.end(), fault.options.begin(), fault.options.end());
    const std::vector<std::string> lanEnd = LanEndOptions(fault.address);
    options.insert(options.end(), lanEnd.begin(), lanEnd.end());
    m_machine = std::make_unique<CMachineProcess>(options);
    ASSERT_TRUE(m_machine->IsReady());
    const SLanPorts ports = ReadyLanPorts(*m_machine);
    const std::string dataUri = "socket://" + std::string(fault.address) + ":" + std::to_string(ports.data);
    ASSERT_TRUE(m_cupsd.AddQueue(kQueueName, dataUri));
    m_controller =
        std::make_unique<CVeskLANOneShotRemoteController>(kPortTimeoutMilliseconds, ports.control, ports.data);
    const Bytes image = ShippedImage(kFirmwareImageTable[kChangerFirmwareRow].resourceId);
    CMemFile file;
    ASSERT_TRUE(!image.empty() && FillMemoryFile(file, image));
    ASSERT_TRUE(m_controller->Open(kWideQueueName));

    const ::testing::AssertionResult update =
        UpdateOneImage(*m_controller, kChangerUnitId, [&] { return m_controller->SendFile(file, nullptr); });
    std::wstring changerVersion;
    m_controller->GetVersionText(kChangerUnitId, changerVersion);
    const bool written = changerVersion == L"V300 B200";
    const std::size_t taken = m_machine->Events("image").size();
    const SFaultRow row{"LAN", fault.fault, update ? "updated" : "not updated",
                        update ? "one image updated" : update.message(),
                        std::to_string(taken) + (written ? ", written" : ", none written"),
                        update && !written ? 1 : 0};
    CFaultTable::Campaign().Add(row);

    EXPECT_EQ(static_cast<bool>(update), fault.updated) << update.message();
    EXPECT_EQ(row.reportedButNotInstalled, 0);
    EXPECT_EQ(taken, fault.imagesTaken);
    EXPECT_EQ(written, fault.imagesTaken == 1) << "the changer reports " << changerVersion.size() << " characters";
}

const std::vector<SLanFault> kNetworkFaults = {
    {"NoFault", "none", {}, true, 1, "127.0.34.1"},
    {"ElevenBusyReplies", "start request answered busy 11 times", {"--busy-at", kStartRequest, "--busy-count", "11"},
     true, 1, "127.0.34.2"},
    {"BusyStormOnTheStart", "start request answered busy 30 times", {"--busy-at", kStartRequest, "--busy-count", "30"},
     false, 0, "127.0.34.3"},
    {"BusyStormOnAStatusRead", "status reads answered busy 30 times after the restart",
     {"--busy-at", kFirstStatusReadAfterTheRestart, "--busy-count", "30"}, true, 1, "127.0.34.4"},
    {"BadChecksumOnTheStart", "start request's reply with a bad checksum", {"--bad-checksum-reply", kStartRequest},
     false, 0, "127.0.34.5"},
    {"BadLengthOnTheStart", "start request's reply with a bad length", {"--bad-length-reply", kStartRequest}, false,
     0, "127.0.34.6"},
    {"SplitReplyOnTheStart", "start request's reply split in two", {"--split-reply", kStartRequest}, false, 0,
     "127.0.34.7"},
    {"BadChecksumOnAStatusRead", "status read's reply with a bad checksum",
     {"--bad-checksum-reply", kFirstStatusReadAfterTheRestart}, true, 1, "127.0.34.8"},
    {"SplitReplyOnAStatusRead", "status read's reply split in two", {"--split-reply", kFirstStatusReadAfterTheRestart},
     true, 1, "127.0.34.9"},
};

INSTANTIATE_TEST_SUITE_P(Network, LanFaultCampaign, ::testing::ValuesIn(kNetworkFaults),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
