/*
 * Writes bytes to standard output or standard error. A console gets them decoded from UTF-8 as
 * wide text, while a file or pipe gets the bytes unchanged. Because console text must be decoded
 * in whole characters, the unfinished end of one write is kept per stream and put in front of the
 * next.
 */
#include "platform/console_output.h"

#include "platform/win32/windows_api.h"

#include "platform/file.h"
#include "platform/text.h"

namespace {

// The bytes at the end of UTF-8 text that begin a character whose other bytes have not come yet.
std::size_t IncompleteTail(const std::string& text)
{
    // Three bytes back are enough, as a UTF-8 character has at most four. For text ending in E3
    // 81, the first step meets a continuation byte and the second finds E3, which needs three
    // bytes, so 2 are held back.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
    }
    return 0;
}

bool WriteConsoleText(HANDLE console, const std::wstring& text)
{
    const wchar_t* characters = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD piece = left > 16384 ? 16384 : static_cast<DWORD>(left);
        // The console may take fewer characters than offered, so the loop moves on by the reported
        // number; zero written counts as failure, or the loop would never end.
        if (!WriteConsoleW(console, characters, piece, &written, nullptr) || written == 0) {
            return false;
        }
        characters += written;
        left -= written;
    }
    return true;
}

} // namespace

std::string ToPrintedText(const std::wstring& text)
{
    return WideToUtf8(text);
}

bool WriteStandardStream(StandardStream stream, const char* bytes, std::size_t count)
{
    // A character cut between two writes to a console waits here for its other bytes.
    static std::string s_strConsoleTail[2];
    const HANDLE handle = GetStdHandle(stream == StandardStream::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // The mode can be read only from a console handle, so failure here means the stream is
    // redirected.
    if (!GetConsoleMode(handle, &mode)) {
        return WriteToSystemFile(reinterpret_cast<SystemFile>(handle), bytes, count);
    }
    std::string& tail = s_strConsoleTail[stream == StandardStream::kError ? 1 : 0];
    std::string text = tail + std::string(bytes, count);
    const std::size_t incomplete = IncompleteTail(text);
    tail = text.substr(text.size() - incomplete);
    text.resize(text.size() - incomplete);
    return WriteConsoleText(handle, Utf8ToWide(text));
}
