#include "transport/lan_printer_remote_control_port.h"
