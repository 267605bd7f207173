#include "protocol/vesk_lan_remote_controller_base.h"
