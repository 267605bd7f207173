#include "updater/firmware_updater.h"
