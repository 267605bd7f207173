#pragma once
// What --version tells: the installer's version from its version information and the versions of
// the four images it carries, read from the image table.

#include "cli/report.h"

SVersionReport CarriedVersions();
