#include "protocol/vesk_usb_remote_controller.h"
