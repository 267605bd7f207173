#pragma once
// A file read line by line, as traces and other JSON-lines files are: the lines without their line
// ends, the last one also when the file ends in the middle of it (a writer killed half-way).

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file.h"

class CLineReader {
public:
    enum class Result { kLine, kEnd, kReadError };

    explicit CLineReader(CFile& file);

    // The next line into line (a "\r" before its "\n" taken off too).
    Result Next(std::string& line);

private:
    bool Fill();

    CFile& m_file;
    std::vector<char> m_buffer;
    std::size_t m_nStart = 0;
    std::size_t m_nEnd = 0;
    bool m_bAtEnd = false;
};
