// Which machines setup finds with a queue already, and the names of the queues it creates.
#include "cli/machine_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how PlanMachineQueues pairs the USB devices found with the printer queues that exist, and
// which names it and SerialQueueName give to new queues. Machine and Queue build the input with a
// fixed maker and model, and Plan turns the result into a list of short strings, so that a case
// reads as devices and queues in, names out. The order of the devices matters, since the first
// machine without a queue gets the plain model name.
SUsbDevice Machine(const std::string& serial, const std::string& node, bool printer = true)
{
    return {{"KOVALTA", "TRV-61KZ", serial}, node, printer};
}

SPrinterQueue Queue(const std::wstring& name, const std::string& deviceUri)
{
    return {name, L"KOVALTA TRV-61KZ", deviceUri};
}

// "name+" for a queue present, "name" for one to create.
std::vector<std::wstring> Plan(const std::vector<SUsbDevice>& devices, const std::vector<SPrinterQueue>& queues)
{
    std::vector<std::wstring> plan;
    for (const SMachineQueuePlan& machine : PlanMachineQueues(devices, queues)) {
        // A machine that gets no name shows up as an empty string, so it still holds its place in
        // the list.
        plan.push_back(machine.queue + (machine.queuePresent ? L"+" : L""));
    }
    return plan;
}

} // namespace

TEST(MachineSetupTest, TheFirstMachineWithoutAQueueGetsTheModelNameAndTheOthersTheirSerials)
{
    // The keyboard has the same maker but is another model, so four devices give plans of three
    // entries.
    const std::vector<SUsbDevice> devices = {Machine("K61Z0041", "/dev/bus/usb/001/002"),
                                             {{"KOVALTA", "Keyboard", "K1"}, "/dev/bus/usb/001/003", false},
                                             Machine("K61Z0042", "/dev/bus/usb/001/004"),
                                             Machine("K61Z0043", "/dev/bus/usb/001/005")};
    // In the third case the model name is taken, whatever its case, so the first machine gets its
    // serial. The second machine's serial name belongs to another device's queue too, so \"-2\" is
    // added to it. In the fourth case the queue without a serial claims the first machine, which
    // leaves the model name to the second.
    const struct {
        const char* name;
        std::vector<SPrinterQueue> queues;
        std::vector<std::wstring> plan;
    } cases[] = {
        {"no queues", {}, {L"TRV-61KZ", L"TRV-61KZ-K61Z0042", L"TRV-61KZ-K61Z0043"}},
        {"the second machine has a queue, found by its serial",
         {Queue(L"Mill", "usb://KOVALTA/TRV-61KZ?serial=K61Z0042&interface=0")},
         {L"TRV-61KZ", L"Mill+", L"TRV-61KZ-K61Z0043"}},
        {"TRV-61KZ is another device's queue, any case",
         {Queue(L"trv-61kz", "socket://192.0.2.61"), Queue(L"TRV-61KZ-K61Z0042", "usb://Other/Printer?serial=9")},
         {L"TRV-61KZ-K61Z0041", L"TRV-61KZ-K61Z0042-2", L"TRV-61KZ-K61Z0043"}},
        {"a queue without a serial leads to the first printer of the model only",
         {Queue(L"First", "usb://kovalta/trv-61kz")},
         {L"First+", L"TRV-61KZ", L"TRV-61KZ-K61Z0043"}},
        {"a queue of an unplugged machine or a malformed URI leads nowhere",
         {Queue(L"Gone", "usb://KOVALTA/TRV-61KZ?serial=K61Z0099"), Queue(L"Bad", "usb://KOVALTA")},
         {L"TRV-61KZ", L"TRV-61KZ-K61Z0042", L"TRV-61KZ-K61Z0043"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Plan(devices, c.queues), c.plan) << c.name;
    }
}

TEST(MachineSetupTest, AMachineWithoutAPrinterInterfaceGetsNoName)
{
    const std::vector<SUsbDevice> devices = {Machine("K61Z0041", "/dev/bus/usb/001/002", false),
                                             Machine("K61Z0042", "/dev/bus/usb/001/003")};
    // The queue's URI names the first machine's serial, yet without a printer interface that
    // machine is not matched. It does not use up the model name either, which goes to the second.
    EXPECT_EQ(Plan(devices, {Queue(L"Any", "usb://KOVALTA/TRV-61KZ?serial=K61Z0041")}),
              (std::vector<std::wstring>{L"", L"TRV-61KZ"}));
}

// Its URI would lead to the first one, so every run would add another queue for it.
TEST(MachineSetupTest, ASecondMachineWithoutASerialGetsNoName)
{
    const std::vector<SUsbDevice> devices = {Machine("", "/dev/bus/usb/001/002"), Machine("", "/dev/bus/usb/001/003")};
    EXPECT_EQ(Plan(devices, {}), (std::vector<std::wstring>{L"TRV-61KZ", L""}));
    // This is the next run, with the queue the first run created: it is recognised and nothing is
    // added for the second machine.
    EXPECT_EQ(Plan(devices, {Queue(L"TRV-61KZ", "usb://KOVALTA/TRV-61KZ")}), (std::vector<std::wstring>{L"TRV-61KZ+", L""}));
}

// The serial comes from the device: whatever it holds, the name is one CUPS takes.
TEST(MachineSetupTest, TheSerialIsMadeAValidPrinterName)
{
    EXPECT_EQ(SerialQueueName("K61Z0042"), L"TRV-61KZ-K61Z0042");
    // Blanks, slashes, quotes, '#', '?' and the tab each become an underscore, while dots, hyphens
    // and underscores stay.
    EXPECT_EQ(SerialQueueName("a b/c\\d#e?f'g\"h\ti.j_k-l"), L"TRV-61KZ-a_b_c_d_e_f_g_h_i.j_k-l");
    // One character of two UTF-8 bytes gives two underscores, so the replacement goes byte by
    // byte.
    EXPECT_EQ(SerialQueueName("\xC3\xBC"), L"TRV-61KZ-__");
    const std::wstring longName = SerialQueueName(std::string(300, 'S'));
    // The prefix \"TRV-61KZ-\" takes 9 of the 127 characters, so 118 of the 300 are kept.
    EXPECT_EQ(longName.size(), 127u);

    const std::vector<SUsbDevice> devices = {Machine("X", "/dev/bus/usb/001/002"),
                                             Machine(std::string(300, 'S'), "/dev/bus/usb/001/003")};
    // Both the model name and the long name are taken, so the second machine needs a suffix on a
    // name that is already at the limit.
    const std::vector<std::wstring> plan =
        Plan(devices, {Queue(longName, "socket://192.0.2.61"), Queue(L"TRV-61KZ", "socket://192.0.2.62")});
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].size(), 127u);
    // The name is shortened to make room for the suffix: 125 characters plus \"-2\" are 127 again.
    // Appending without cutting would give 129.
    EXPECT_TRUE(plan[1].ends_with(L"SSS-2")) << plan[1];
}
