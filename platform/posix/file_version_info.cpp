#include "platform/file_version_info.h"

// A program file on a POSIX system carries no version resource.
std::optional<CFileVersionInfo> CFileVersionInfo::ReadOwn()
{
    return std::nullopt;
}

bool CFileVersionInfo::QueryValue(const std::wstring&, std::wstring&) const
{
    return false;
}
