/*
 * Hands out lines from a buffer whose unread bytes lie between m_nStart and m_nEnd. Next looks for
 * a newline there and calls Fill for more while it finds none, until the file ends or a read
 * fails.
 */
#include "trace/line_reader.h"

#include <algorithm>

namespace {
constexpr std::size_t kChunkBytes = 64 * 1024;
} // namespace

CLineReader::CLineReader(CFile& file) : m_file(file), m_buffer(kChunkBytes)
{
}

// Moves what is left to the buffer's start and reads more after it; false on a read error.
bool CLineReader::Fill()
{
    std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_nStart),
              m_buffer.begin() + static_cast<std::ptrdiff_t>(m_nEnd), m_buffer.begin());
    m_nEnd -= m_nStart;
    m_nStart = 0;
    // Still full after the move means one line fills the whole buffer. Without more room the read
    // would ask for no bytes, and a count of zero is taken as the end of the file.
    if (m_nEnd == m_buffer.size()) {
        m_buffer.resize(m_buffer.size() * 2);
    }
    const int count = m_file.Read(m_buffer.data() + m_nEnd, static_cast<int>(m_buffer.size() - m_nEnd));
    if (count < 0) {
        return false;
    }
    m_bAtEnd = count == 0;
    m_nEnd += static_cast<std::size_t>(count);
    return true;
}

CLineReader::Result CLineReader::Next(std::string& line)
{
    for (;;) {
        const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_nStart);
        const auto end = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_nEnd);
        const auto lineEnd = std::find(begin, end, '\n');
        if (lineEnd != end || (m_bAtEnd && begin != end)) {
            line.assign(begin, lineEnd);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // An unfinished last line has no newline to step over; the minimum keeps m_nStart from
            // passing m_nEnd.
            m_nStart = static_cast<std::size_t>(std::min(lineEnd + 1, end) - m_buffer.begin());
            return Result::kLine;
        }
        if (m_bAtEnd) {
            return Result::kEnd;
        }
        if (!Fill()) {
            return Result::kReadError;
        }
    }
}
