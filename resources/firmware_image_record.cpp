/*
 * Builds a table of firmware image records from an include list and finds one by resource id,
 * handing out a copy.
 */
#include "resources/firmware_image_record.h"

#include <algorithm>
#include <iterator>

namespace {

// The variadic part gathers the comma-separated digest values into the inner braces.
const FirmwareImageRecord kFirmwareImageRecords[] = {
#define TRV_FIRMWARE_IMAGE_RECORD(id, size, ...) {id, size, {__VA_ARGS__}},
#include "resources/firmware_image_records.inc"
#undef TRV_FIRMWARE_IMAGE_RECORD
};

} // namespace

std::optional<FirmwareImageRecord> FindFirmwareImageRecord(int resourceId)
{
    const auto found = std::find_if(std::begin(kFirmwareImageRecords), std::end(kFirmwareImageRecords),
        [&](const FirmwareImageRecord& record) { return record.resourceId == resourceId; });
    if (found == std::end(kFirmwareImageRecords)) {
        return std::nullopt;
    }
    return *found;
}
