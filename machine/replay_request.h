#pragma once
// A request that changes the machine, as a replay follows them in their recorded order: a start
// (631) or continue (639) request with its data, or a file handed over, told by its size and
// CRC-32. Two are the same request when all of that is equal.

#include <cstdint>
#include <string>
#include <vector>

struct ReplayRequest {
    enum class Kind { kVendorWrite, kSendFile, kBulkWrite };

    Kind kind = Kind::kVendorWrite;
    std::uint16_t code = 0;          // of a vendor write
    std::vector<std::uint8_t> data;  // of a vendor write
    std::uint64_t size = 0;          // of a file or a bulk write
    std::uint32_t crc = 0;           // of a file or a bulk write

    bool operator==(const ReplayRequest&) const = default;
};

// Whether a vendor write of the code changes the machine (rather than asking it something).
bool IsMachineChanging(std::uint16_t code);

ReplayRequest VendorWriteRequest(std::uint16_t code, std::vector<std::uint8_t> data);
ReplayRequest SendFileRequest(std::uint64_t size, std::uint32_t crc);
// Bytes on the bulk-out pipe: the installer hands images over as files, so these are never
// followed, only told.
ReplayRequest BulkWriteRequest(const std::uint8_t* data, std::size_t length);

// As the trace writes it: "vendor-write 639 0000000000000080", "send-file 68472 8f16ec67",
// "bulk-write 512 1c291ca3".
std::string DescribeRequest(const ReplayRequest& request);
