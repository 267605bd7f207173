#include "transport/lan_one_shot_remote_control_port.h"
