#include "protocol/controller_service.h"
