#include "cli/carried_versions.h"

#include <optional>

#include "resources/version_info.h"
#include "updater/firmware_image.h"

SVersionReport CarriedVersions()
{
    SVersionReport report;
    const std::optional<CVersionInfo> info = LoadOwnVersionInfo();
    if (!info || !info->QueryStringValue(L"FileVersion", report.fileVersion)) {
        report.fileVersion = kUnreadVersion;
    }
    report.version = DisplayVersion(report.fileVersion);
    for (const FirmwareImageRow& row : kFirmwareImageTable) {
        report.images.push_back(LoadFirmwareImage(row));
    }
    return report;
}
