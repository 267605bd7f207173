#pragma once
// What the programs print. On POSIX systems their texts go out in the thread's locale, as the
// terminal expects them. On Windows a console gets the text itself (WriteConsoleW), whatever its
// code page, and a file or a pipe gets UTF-8.

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

enum class StandardStream { kOutput, kError };

// The bytes a text is printed as: what goes into the programs' output streams.
std::string ToPrintedText(const std::wstring& text);

// Writes printed bytes to the standard output or error: to a Windows console as the text they
// encode, elsewhere as they are. False when they could not all be written.
bool WriteStandardStream(StandardStream stream, const char* bytes, std::size_t count);

// The standard output or error as an output stream, its bytes written with WriteStandardStream
// when it is flushed (and once much has gathered, up to the last line's end). Everything the
// programs print goes through one.
class CStandardStream final : public std::ostream {
public:
    explicit CStandardStream(StandardStream stream);
    ~CStandardStream() override;
    CStandardStream(const CStandardStream&) = delete;
    CStandardStream& operator=(const CStandardStream&) = delete;

private:
    class CBuffer final : public std::streambuf {
    public:
        explicit CBuffer(StandardStream stream) : m_stream(stream) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
        int sync() override;

    private:
        // Writes what has gathered up to the last line's end once much has gathered.
        void WriteWholeLines();

        StandardStream m_stream;
        std::string m_strPending;
    };

    CBuffer m_buffer;
};
