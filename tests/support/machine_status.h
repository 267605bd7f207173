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

#include "platform/text.h"
#include "protocol/remote_controller.h"
#include "updater/firmware_updater.h"

// Machine options that keep a whole image update to about a second.
inline const std::vector<std::string> kFastMachineOptions = {"--restart-ms", "200", "--write-ms", "200"};

// The machine answers its status in normal mode with no failed command, and its two units' version
// texts are these.
inline ::testing::AssertionResult AnswersInNormalMode(CRemoteController& controller, const std::wstring& unit0,
                                                      const std::wstring& unit1)
{
    const RemoteStatus status = controller.ReadStatus();
    if (status.state == kNoStatus || StateMode(status.state) != kModeNormal || (status.flags & kFlagCommandFailed) != 0) {
        return ::testing::AssertionFailure() << "status " << std::hex << status.state << " flags " << status.flags;
    }
    const std::wstring expected[] = {unit0, unit1};
    for (int unit = 0; unit < 2; ++unit) {
        std::wstring text;
        if (!controller.GetVersionText(unit, text) || text != expected[unit]) {
            return ::testing::AssertionFailure() << "unit " << unit << " answers \"" << WideToUtf8(text) << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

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
        return StateMode(state) == kModeUpdate && StatePhase(state) == kPhaseReady;
    });
    if (StateMode(status.state) != kModeUpdate || StatePhase(status.state) != kPhaseReady ||
        StateUnit(status.state) != static_cast<std::uint32_t>(unitId)) {
        return ::testing::AssertionFailure() << "not ready for the image: state " << std::hex << status.state;
    }
    if (!sendImage()) {
        return ::testing::AssertionFailure() << "the image was not sent";
    }
    status = WaitForMachineState(controller,
                                 [](std::uint32_t state) { return StatePhase(state) == kPhaseWritten; });
    if (StatePhase(status.state) != kPhaseWritten) {
        return ::testing::AssertionFailure() << "the image was not written: state " << std::hex << status.state;
    }
    if (!controller.ContinueImageUpdate(0)) {
        return ::testing::AssertionFailure() << "the update did not end";
    }
    status = WaitForMachineState(controller,
                                 [](std::uint32_t state) { return StateMode(state) == kModeNormal; });
    if (StateMode(status.state) != kModeNormal) {
        return ::testing::AssertionFailure() << "not back in normal mode: state " << std::hex << status.state;
    }
    return ::testing::AssertionSuccess();
}
