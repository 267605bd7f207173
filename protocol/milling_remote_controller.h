#pragma once

#include "protocol/moving_remote_controller.h"

// A controller of a milling machine; it speaks the moving machines' protocol unchanged.
class CMillingRemoteController : public CMovingRemoteController {
public:
    using CMovingRemoteController::CMovingRemoteController;
};
