/*
 * Sorts control requests by their type and number and passes them to the machine, so that each
 * link end needs no rules of its own. A caller classifies first, then answers a read or delivers a
 * write.
 */
#include "machine/control_request.h"

#include "simulation/simulator_block.h"

namespace {

// In a USB request type the top bit set means device to host, the next two bits tell vendor from
// class, and the low bits address an interface.
constexpr std::uint8_t kTypeVendorRead = 0xC1;
constexpr std::uint8_t kTypeVendorWrite = 0x41;
constexpr std::uint8_t kTypeClassRead = 0xA1;
constexpr std::uint8_t kVendorRequest = 1;
constexpr std::uint8_t kGetDeviceId = 0;

} // namespace

ControlRequest ClassifyControlRequest(std::uint8_t requestType, std::uint8_t request)
{
    if (requestType == kTypeVendorRead && request == kVendorRequest) {
        return ControlRequest::kVendorRead;
    }
    if (requestType == kTypeClassRead && request == kGetDeviceId) {
        return ControlRequest::kDeviceId;
    }
    if (requestType == kTypeVendorWrite && request == kVendorRequest) {
        return ControlRequest::kVendorWrite;
    }
    return ControlRequest::kUnknown;
}

std::vector<std::uint8_t> AnswerControlRead(IMachine& machine, ControlRequest kind, std::uint16_t value,
                                            std::size_t length)
{
    // Any kind but kDeviceId is handled as a vendor read, so classify before calling.
    return kind == ControlRequest::kDeviceId ? machine.ReadDeviceId(length) : machine.VendorRead(value, length);
}

bool DeliverVendorWrite(IMachine& machine, std::uint16_t value, const std::vector<std::uint8_t>& dataStage)
{
    if (dataStage.size() < kControlRequestBlockSize) {
        return false;
    }
    // A stage of exactly the block's size is delivered with empty data.
    machine.VendorWrite(value,
                        std::vector<std::uint8_t>(dataStage.begin() + kControlRequestBlockSize, dataStage.end()));
    return true;
}
