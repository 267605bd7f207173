/*
 * Turns Windows error codes into UTF-8 text without trailing blanks or line ends.
 */
#include "platform/system_error.h"

#include "platform/text.h"
#include "platform/win32/windows_api.h"

std::string SystemErrorText(unsigned long error)
{
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // A code the system has no message for becomes its number, such as "error 12345"; message then
    // stays null, which LocalFree accepts.
    std::wstring text = length != 0 ? std::wstring(message, length) : L"error " + std::to_wstring(error);
    LocalFree(message);
    // The width mask turns the message's own line breaks into spaces, which can leave one at the
    // end.
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n')) {
        text.pop_back();
    }
    return WideToUtf8(text);
}

std::string LastSystemErrorText()
{
    return SystemErrorText(GetLastError());
}
