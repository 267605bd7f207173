/*
 * Fills the report from the program's own file version, then loads each row of the image table in
 * table order.
 */
#include "cli/carried_versions.h"

#include "resources/version_info.h"
#include "updater/firmware_image.h"

SVersionReport CarriedVersions()
{
    SVersionReport report;
    report.fileVersion = OwnFileVersion();
    report.version = DisplayVersion(report.fileVersion);
    for (const FirmwareImageRow& row : kFirmwareImageTable) {
        report.images.push_back(LoadFirmwareImage(row));
    }
    return report;
}
