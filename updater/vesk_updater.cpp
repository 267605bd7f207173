#include "updater/vesk_updater.h"
