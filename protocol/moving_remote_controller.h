#pragma once

#include "protocol/remote_controller.h"

// An information block is complete from this many bytes on.
inline constexpr int kCompleteInfoBlockSize = 56;

// A controller of a machine that moves: its information block has more words to correct.
class CMovingRemoteController : public CRemoteController {
public:
    using CRemoteController::CRemoteController;

    // The information block with every multi-byte field of a complete block (56 bytes or more)
    // in host byte order; the count as received.
    int ReadMovingInfoBlock(void* buffer, int length);
};
