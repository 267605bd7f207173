#include "protocol/vesk_lan_one_shot_remote_controller.h"
