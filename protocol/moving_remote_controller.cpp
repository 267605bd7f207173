/*
 * Completes the base class's read of the information block by putting the remaining multi-byte
 * fields of a complete block in host byte order.
 */
#include "protocol/moving_remote_controller.h"

#include <algorithm>

namespace {

constexpr int kMovingWordsOffset = 8;
constexpr int kMovingWordCount = 6;
constexpr int kLastWordOffset = 32;
constexpr int kHalfWordOffset = 36;

} // namespace

int CMovingRemoteController::ReadMovingInfoBlock(void* buffer, int length)
{
    const int count = CRemoteController::ReadInfoBlock(buffer, length);
    if (count >= kCompleteInfoBlockSize) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        // Bytes 8 to 31; the base read has already corrected words 0 and 1, and a second swap
        // would undo that.
        Swap32Array(bytes + kMovingWordsOffset, kMovingWordCount);
        Swap32Array(bytes + kLastWordOffset, 1);
        if (m_bSwapBytes) {
            std::reverse(bytes + kHalfWordOffset, bytes + kHalfWordOffset + 2);
        }
    }
    return count;
}
