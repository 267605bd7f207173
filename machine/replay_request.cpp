/*
 * Builds the requests a replay compares and puts them into words for the log. Each maker fills
 * only the fields of its kind and leaves the others at their defaults, so comparing whole
 * structures compares just what matters. IsMachineChanging draws the line between these requests
 * and mere queries, both when a trace is cut into segments and when it is replayed.
 */
#include "machine/replay_request.h"

#include <cstdio>

#include "platform/crc32.h"
#include "protocol/remote_request.h"

namespace {

std::string LowerHex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // Two digits and the terminating zero.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string SizeAndCrc(std::uint64_t size, std::uint32_t crc)
{
    char crcDigits[9];
    // Padded to eight digits, the length the trace reader demands of a CRC-32.
    std::snprintf(crcDigits, sizeof crcDigits, "%08x", crc);
    return std::to_string(size) + " " + crcDigits;
}

} // namespace

bool IsMachineChanging(std::uint16_t code)
{
    return code == kRequestStartImageUpdate || code == kRequestContinueImageUpdate;
}

ReplayRequest VendorWriteRequest(std::uint16_t code, std::vector<std::uint8_t> data)
{
    ReplayRequest request;
    request.code = code;
    request.data = std::move(data);
    return request;
}

ReplayRequest SendFileRequest(std::uint64_t size, std::uint32_t crc)
{
    ReplayRequest request;
    request.kind = ReplayRequest::Kind::kSendFile;
    request.size = size;
    request.crc = crc;
    return request;
}

ReplayRequest BulkWriteRequest(const std::uint8_t* data, std::size_t length)
{
    ReplayRequest request;
    request.kind = ReplayRequest::Kind::kBulkWrite;
    request.size = length;
    request.crc = Crc32(data, length);
    return request;
}

std::string DescribeRequest(const ReplayRequest& request)
{
    switch (request.kind) {
    case ReplayRequest::Kind::kSendFile:
        return "send-file " + SizeAndCrc(request.size, request.crc);
    case ReplayRequest::Kind::kBulkWrite:
        return "bulk-write " + SizeAndCrc(request.size, request.crc);
    case ReplayRequest::Kind::kVendorWrite:
        break;
    }
    // Without data the text ends at the code, with no trailing space.
    return "vendor-write " + std::to_string(request.code) + (request.data.empty() ? "" : " " + LowerHex(request.data));
}
