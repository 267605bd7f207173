#include "platform/console_output.h"

namespace {

// Beyond this, whole lines are written without waiting for a flush.
constexpr std::size_t kGatherLimit = 64 * 1024;

} // namespace

CStandardStream::CStandardStream(StandardStream stream) : std::ostream(nullptr), m_buffer(stream)
{
    rdbuf(&m_buffer);
}

CStandardStream::~CStandardStream()
{
    flush();
}

CStandardStream::CBuffer::int_type CStandardStream::CBuffer::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        m_strPending += traits_type::to_char_type(c);
        WriteWholeLines();
    }
    return traits_type::not_eof(c);
}

std::streamsize CStandardStream::CBuffer::xsputn(const char* bytes, std::streamsize count)
{
    m_strPending.append(bytes, static_cast<std::size_t>(count));
    WriteWholeLines();
    return count;
}

int CStandardStream::CBuffer::sync()
{
    const bool written = WriteStandardStream(m_stream, m_strPending.data(), m_strPending.size());
    m_strPending.clear();
    return written ? 0 : -1;
}

// A line's end is a character's end in every encoding the texts are printed in.
void CStandardStream::CBuffer::WriteWholeLines()
{
    if (m_strPending.size() < kGatherLimit) {
        return;
    }
    const std::size_t lineEnd = m_strPending.rfind('\n');
    if (lineEnd == std::string::npos) {
        return;
    }
    WriteStandardStream(m_stream, m_strPending.data(), lineEnd + 1);
    m_strPending.erase(0, lineEnd + 1);
}
