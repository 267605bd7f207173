#pragma once
// The program keeps its texts as wide strings; Qt takes QString.
#include <QString>
#include <string>

inline QString ToQString(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

inline std::wstring FromQString(const QString& text)
{
    return text.toStdWString();
}
