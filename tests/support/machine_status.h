#pragma once
// Reading the simulated machine's status word through the command protocol, as the tests that
// drive it request by request do.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/remote_controller.h"

inline constexpr std::uint32_t kMachineModeNormal = 0;
inline constexpr std::uint32_t kMachineModeUpdate = 8;
inline constexpr std::uint32_t kMachinePhaseReady = 1;
inline constexpr std::uint32_t kMachinePhaseWritten = 6;

// Machine options that keep a whole image update to about a second.
inline const std::vector<std::string> kFastMachineOptions = {"--restart-ms", "200", "--write-ms", "200"};

inline std::uint32_t StateMode(std::uint32_t state) { return state >> 28; }
inline std::uint32_t StatePhase(std::uint32_t state) { return (state >> 24) & 0xF; }
inline std::uint32_t StateUnit(std::uint32_t state) { return (state >> 8) & 0xFF; }

// Reads the status until its state satisfies the condition or five seconds have passed; the last
// status read.
inline RemoteStatus WaitForMachineState(CRemoteController& controller,
                                        const std::function<bool(std::uint32_t)>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    RemoteStatus status = controller.ReadStatus();
    while (!(status.state != kNoStatus && condition(status.state)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = controller.ReadStatus();
    }
    return status;
}

// One image update of a unit, request by request, as the updater drives it: into update mode,
// sendImage once the machine is ready for the unit's image, and back to normal mode once the
// machine has written it. Says which step failed.
inline ::testing::AssertionResult UpdateOneImage(CRemoteController& controller, int unitId,
                                                 const std::function<bool()>& sendImage)
{
    if (!controller.StartImageUpdate(unitId)) {
        return ::testing::AssertionFailure() << "the update did not start";
    }
    RemoteStatus status = WaitForMachineState(controller, [](std::uint32_t state) {
        return StateMode(state) == kMachineModeUpdate && StatePhase(state) == kMachinePhaseReady;
    });
    if (StateMode(status.state) != kMachineModeUpdate || StatePhase(status.state) != kMachinePhaseReady ||
        StateUnit(status.state) != static_cast<std::uint32_t>(unitId)) {
        return ::testing::AssertionFailure() << "not ready for the image: state " << std::hex << status.state;
    }
    if (!sendImage()) {
        return ::testing::AssertionFailure() << "the image was not sent";
    }
    status = WaitForMachineState(controller,
                                 [](std::uint32_t state) { return StatePhase(state) == kMachinePhaseWritten; });
    if (StatePhase(status.state) != kMachinePhaseWritten) {
        return ::testing::AssertionFailure() << "the image was not written: state " << std::hex << status.state;
    }
    if (!controller.ContinueImageUpdate(0)) {
        return ::testing::AssertionFailure() << "the update did not end";
    }
    status = WaitForMachineState(controller,
                                 [](std::uint32_t state) { return StateMode(state) == kMachineModeNormal; });
    if (StateMode(status.state) != kMachineModeNormal) {
        return ::testing::AssertionFailure() << "not back in normal mode: state " << std::hex << status.state;
    }
    return ::testing::AssertionSuccess();
}
