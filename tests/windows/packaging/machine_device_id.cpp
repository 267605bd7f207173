/*
 * Builds a fresh simulated machine on a fake clock for each call and reads the ID from it
 * directly.
 */
#include "tests/windows/packaging/machine_device_id.h"

#include <cstdint>
#include <vector>

#include "machine/machine_log.h"
#include "machine/machine_model.h"
#include "tests/support/fake_clock.h"

std::string MachineDeviceId()
{
    CFakeClock clock;
    CMachineLog log(clock);
    CMachineModel machine(MachineScenario{}, clock, log);
    const std::vector<std::uint8_t> reply = machine.ReadDeviceId(0xFFFF);
    // Skips the two prefix bytes; a reply of two bytes or fewer gives an empty string.
    return reply.size() > 2 ? std::string(reply.begin() + 2, reply.end()) : std::string();
}
