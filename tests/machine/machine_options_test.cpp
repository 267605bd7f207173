// The program's command line: the TCP end's options, the faults it plays and the namespace of the
// shared-memory end.

#include "machine/machine_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Each test hands ParseMachineOptions a list of arguments and checks the MachineOptions it fills
// in, or the refusal and its error text. The accepted command lines pin down values, defaults and
// the faults collected in the scenario. The refused ones cover ranges, missing values, missing
// ends and options that cannot go with a replay. Since parsing writes into an object the caller
// owns, values set beforehand can survive it, which the namespace test relies on.
TEST(MachineOptions, TcpEndAndItsFaults)
{
    MachineOptions options;
    std::string error;
    // Ports 0 and 65535 are the two ends of the accepted range; -1 and 65536, just outside it, are
    // among the refused command lines below.
    ASSERT_TRUE(ParseMachineOptions({"--lan", "127.0.20.12", "--control-port", "0", "--data-port", "65535",
                                     "--busy-at", "3", "--busy-count", "2", "--bad-checksum-reply", "4",
                                     "--bad-length-reply", "5", "--split-reply", "6"},
                                    options, error))
        << error;
    EXPECT_EQ(options.lanAddress, "127.0.20.12");
    // The parse succeeded without --name, so a TCP address alone is enough of an end to serve.
    EXPECT_TRUE(options.name.empty());
    EXPECT_EQ(options.controlPort, 0);
    EXPECT_EQ(options.dataPort, 65535);
    EXPECT_EQ(options.scenario.busyAtRequest, 3u);
    EXPECT_EQ(options.scenario.busyRequestCount, 2u);
    EXPECT_EQ(options.scenario.badChecksumReply, 4u);
    EXPECT_EQ(options.scenario.badLengthReply, 5u);
    EXPECT_EQ(options.scenario.splitReply, 6u);

    // A fresh object, because the ports and faults parsed above would otherwise hide the defaults.
    MachineOptions defaults;
    ASSERT_TRUE(ParseMachineOptions({"--name", "TRV", "--lan", "127.0.0.1"}, defaults, error)) << error;
    EXPECT_EQ(defaults.controlPort, 9500);
    EXPECT_EQ(defaults.dataPort, 9100);
    EXPECT_EQ(defaults.scenario.busyAtRequest, 0u) << "no fault unless asked";
}

TEST(MachineOptions, FaultsOfTheImagesOnTheirWay)
{
    MachineOptions options;
    std::string error;
    ASSERT_TRUE(ParseMachineOptions({"--name", "TRV", "--flip-byte", "2", "--cut-image", "3", "--refuse-job", "4",
                                     "--refuse-job", "5", "--abort-job", "1"},
                                    options, error))
        << error;
    EXPECT_EQ(options.scenario.flippedByteImage, 2u);
    EXPECT_EQ(options.scenario.cutImage, 3u);
    // --refuse-job adds to a set instead of replacing the earlier value, so 4 and then 5 leave
    // both jobs refused.
    EXPECT_EQ(options.scenario.refusedJobs, (std::set<unsigned>{4, 5})) << "given again, one more job";
    EXPECT_EQ(options.scenario.abortedJobs, std::set<unsigned>{1});
    EXPECT_FALSE(ParseMachineOptions({"--name", "TRV", "--abort-job", "0"}, options, error)) << "jobs count from 1";
}

// The program puts the environment's namespace in first; --namespace replaces it, also with none.
TEST(MachineOptions, NamespaceOptionReplacesTheOneGiven)
{
    const struct {
        std::vector<std::string> arguments;
        std::wstring nameSpace;
    } cases[] = {
        {{"--name", "TRV"}, L"from the environment"},
        {{"--name", "TRV", "--namespace", "run 2"}, L"run 2"},
        {{"--name", "TRV", "--namespace", ""}, L""},
    };
    for (const auto& c : cases) {
        MachineOptions options;
        // Set before parsing, as the program does: the first case must leave it alone, while the
        // third shows that an empty argument counts as given and clears it.
        options.nameSpace = L"from the environment";
        std::string error;
        ASSERT_TRUE(ParseMachineOptions(c.arguments, options, error)) << error;
        EXPECT_EQ(options.nameSpace, c.nameSpace) << testing::PrintToString(c.arguments);
    }
}

// A replay serves the ends and logs as the simulated machine does; what the simulated machine is
// and does comes from the recording, so every option of the simulation is refused with it, in any
// order, by name.
TEST(MachineOptions, ReplayTakesTheOptionsOfTheEndsOnly)
{
    MachineOptions options;
    std::string error;
    ASSERT_TRUE(ParseMachineOptions({"--replay", "t.jsonl", "--name", "TRV", "--namespace", "ns", "--lan", "127.0.0.1",
                                     "--control-port", "0", "--data-port", "0", "--log", "-"},
                                    options, error))
        << error;
    EXPECT_EQ(options.replayPath, "t.jsonl");
    EXPECT_EQ(options.lanAddress, "127.0.0.1");

    // Each row is complete apart from its one simulation option, so nothing else can cause the
    // refusal; the second row puts that option ahead of --replay.
    const std::vector<std::vector<std::string>> simulating = {
        {"--replay", "t.jsonl", "--name", "TRV", "--big-endian"},
        {"--restart-ms", "400", "--replay", "t.jsonl", "--name", "TRV"},
        {"--lan", "127.0.0.1", "--replay", "t.jsonl", "--busy-at", "1"},
        {"--name", "TRV", "--serial", "KZ61000001", "--replay", "t.jsonl"},
    };
    for (const auto& arguments : simulating) {
        MachineOptions refused;
        EXPECT_FALSE(ParseMachineOptions(arguments, refused, error)) << testing::PrintToString(arguments);
        // Finds the option the error must name: the first argument starting with "--" that is not
        // --replay, --name or --lan. In the fourth row --name is passed over and --serial is
        // found. The result is dereferenced unchecked, so a new row must contain such an option.
        const std::string& option = *std::find_if(arguments.begin(), arguments.end(), [](const std::string& a) {
            return a != "--replay" && a != "--name" && a != "--lan" && a.rfind("--", 0) == 0;
        });
        // A search limited to position 0 makes this a prefix test: the message has to begin with
        // the option's name.
        EXPECT_EQ(error.rfind(option + " simulates the machine", 0), 0U) << error;
    }
}

TEST(MachineOptions, RefusedCommandLines)
{
    // The first two rows name no end to serve, and neither does the replay of trace.jsonl;
    // requests and images count from 1, so 0 is refused for them.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"--log", "-"},
        {"--lan", "127.0.0.1", "--control-port", "65536"},
        {"--lan", "127.0.0.1", "--data-port", "-1"},
        {"--lan", "127.0.0.1", "--busy-at", "0"},
        {"--lan", "127.0.0.1", "--split-reply", "0"},
        {"--name", "TRV", "--flip-byte", "0"},
        {"--name", "TRV", "--cut-image", "x"},
        {"--name", "TRV", "--refuse-job"},
        {"--lan"},
        {"--replay", "trace.jsonl"},
        {"--name", "TRV", "--replay", ""},
    };
    for (const auto& arguments : refused) {
        // Options and error are new for each row, so a message left by an earlier row cannot
        // satisfy the check below.
        MachineOptions options;
        std::string error;
        EXPECT_FALSE(ParseMachineOptions(arguments, options, error)) << testing::PrintToString(arguments);
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
