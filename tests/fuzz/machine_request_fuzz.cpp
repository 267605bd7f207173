// The simulated machine taking whatever the installer sends: vendor writes and reads of any code
// and data, device ID and bulk-in reads of any length, bulk-out data and print jobs (images whole
// or in pieces, or nothing like an image) at any time, with time passing in between. A reply never
// exceeds the length asked for, and the status pair keeps to the machine's fields: normal or update
// mode, unit 0 or 1, progress at most 100.
//
// Input: a scenario byte (bit 0 big-endian, bit 1 back from a restart in phase 1 at once, bit 2
// progress counting down), then records (see fuzz_input.h):
//   w code(2) data...   VendorWrite       r code(2) length(2)   VendorRead
//   d length(2)  ReadDeviceId   i length(2)  BulkIn   o data...  BulkOut   j data...  ReceiveJob
//   f  the image on offer (an output file with an empty path)
//   t milliseconds(2)  time passes        a  the machine goes away

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine_log.h"
#include "machine/machine_model.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_clock.h"

namespace {

constexpr std::uint32_t kMaxProgress = 100;

MachineScenario ScenarioOf(std::uint8_t bits)
{
    MachineScenario scenario;
    scenario.bigEndian = (bits & 0x01) != 0;
    scenario.returnInPhase1 = (bits & 0x02) != 0;
    scenario.progressGoesDown = (bits & 0x04) != 0;
    return scenario;
}

void CheckReply(const std::vector<std::uint8_t>& reply, std::size_t length)
{
    FUZZ_CHECK(reply.size() <= length);
}

void CheckState(const CMachineModel& model)
{
    const std::uint32_t state = model.GetState();
    const std::uint32_t mode = state >> 28;
    FUZZ_CHECK(mode == kModeNormal || mode == kModeUpdate);
    FUZZ_CHECK(((state >> 16) & 0xFF) <= kMaxProgress);
    FUZZ_CHECK(((state >> 8) & 0xFF) <= 1);
}

void Run(CMachineModel& model, CFakeClock& clock, const SFuzzRecord& record)
{
    CFuzzInput arguments(record.field);
    switch (record.tag) {
    case 'w': {
        const std::uint16_t code = arguments.Uint16();
        model.VendorWrite(code, arguments.Rest());
        break;
    }
    case 'r': {
        const std::uint16_t code = arguments.Uint16();
        const std::size_t length = arguments.Uint16();
        CheckReply(model.VendorRead(code, length), length);
        break;
    }
    case 'd': {
        const std::size_t length = arguments.Uint16();
        CheckReply(model.ReadDeviceId(length), length);
        break;
    }
    case 'i': {
        const std::size_t length = arguments.Uint16();
        CheckReply(model.BulkIn(length), length);
        break;
    }
    case 'o': {
        const FuzzBytes data = arguments.Rest();
        model.BulkOut(data.data(), data.size());
        break;
    }
    case 'j':
        model.ReceiveJob(arguments.Rest());
        break;
    case 'f':
        model.ReceiveOutputFile(L"");
        break;
    case 't':
        clock.Advance(arguments.Uint16());
        model.Update();
        break;
    case 'a':
        model.GoAway("fuzz");
        break;
    default:
        break;
    }
    CheckState(model);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    const MachineScenario scenario = ScenarioOf(input.Byte());
    CFakeClock clock;
    CMachineLog log(clock);
    CMachineModel model(scenario, clock, log);
    for (const SFuzzRecord& record : ReadRecords(input)) {
        Run(model, clock, record);
    }
    return 0;
}
