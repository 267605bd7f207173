/*
 * Writes straight to the chosen stream's descriptor, so text still held in a stdio buffer appears
 * later unless flushed first.
 */
#include "platform/console_output.h"

#include <unistd.h>

#include "platform/file.h"
#include "platform/text.h"

std::string ToPrintedText(const std::wstring& text)
{
    return WideToAnsi(text);
}

bool WriteStandardStream(StandardStream stream, const char* bytes, std::size_t count)
{
    return WriteToSystemFile(stream == StandardStream::kError ? STDERR_FILENO : STDOUT_FILENO, bytes, count);
}
