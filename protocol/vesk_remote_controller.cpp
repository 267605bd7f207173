/*
 * Waits for the machine to settle by rereading its information block until a bit in word 1 clears,
 * and gives the default answer for the access lock fault.
 */
#include "protocol/vesk_remote_controller.h"

#include <cstring>

#include "platform/clock.h"

namespace {

constexpr std::uint32_t kSettleTimeout = 1000;
constexpr std::uint32_t kSettlePollInterval = 10;
constexpr std::uint32_t kSettlingBit = 0x04;
constexpr int kMinimumBlockSize = 8;

std::uint32_t BlockWord1(const void* buffer)
{
    // Word 1 is bytes 4 to 7, hence the 8-byte minimum checked before each call; copying avoids an
    // unaligned read.
    std::uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(buffer) + 4, sizeof word);
    return word;
}

} // namespace

int CVeskRemoteController::WaitInfoBlock(void* buffer, int length)
{
    const std::uint32_t start = GetTickCount();
    if (ReadMovingInfoBlock(buffer, length) < kMinimumBlockSize) {
        return -1;
    }
    for (;;) {
        if (TicksSince(start) > kSettleTimeout) {
            return -1;
        }
        const int count = ReadMovingInfoBlock(buffer, length);
        if (count < kMinimumBlockSize) {
            return -1;
        }
        if (!(BlockWord1(buffer) & kSettlingBit)) {
            // A settled but incomplete block fails at once instead of being polled again.
            return count >= kCompleteInfoBlockSize ? count : -1;
        }
        Sleep(kSettlePollInterval);
    }
}

SLockFileFault CVeskRemoteController::GetAccessLockFault()
{
    return {};
}
