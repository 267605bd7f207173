#pragma once
// The machine's vendor requests and the flags of its status reply: the wire format that the
// installer speaks and the simulated machine answers.

#include <cstdint>

inline constexpr std::uint32_t kFlagCommandFailed = 0x10;
inline constexpr std::uint32_t kFlagCommandRunning = 0x40;

enum RemoteRequest : std::uint16_t {
    kRequestStatus = 1,
    kRequestByteOrder = 2,
    kRequestReply = 3,
    kRequestInfoBlock = 256,
    kRequestVersionText = 257,  // 257 + text number, up to 511
    kRequestLastVersionText = 511,
    kRequestDeviceId = 524,
    kRequestStartImageUpdate = 631,
    kRequestContinueImageUpdate = 639,
    kRequestErrorCode = 707,
};
