#pragma once
// This process's standard error (descriptor 2, where the debug log writes) sent to a temporary
// file for the object's lifetime, and read back.

#include <cstdio>
#include <string>
#include <unistd.h>

class CCapturedStandardError {
public:
    CCapturedStandardError() : m_pFile(std::tmpfile())
    {
        std::fflush(stderr);
        m_nSaved = dup(STDERR_FILENO);
        if (m_pFile != nullptr) {
            dup2(fileno(m_pFile), STDERR_FILENO);
        }
    }
    ~CCapturedStandardError()
    {
        Restore();
        if (m_pFile != nullptr) {
            std::fclose(m_pFile);
        }
    }
    CCapturedStandardError(const CCapturedStandardError&) = delete;
    CCapturedStandardError& operator=(const CCapturedStandardError&) = delete;

    // What was written since the capture began; the capture ends here.
    std::string Text()
    {
        Restore();
        std::string text;
        if (m_pFile == nullptr) {
            return text;
        }
        std::rewind(m_pFile);
        for (int c = std::fgetc(m_pFile); c != EOF; c = std::fgetc(m_pFile)) {
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    void Restore()
    {
        if (m_nSaved >= 0) {
            std::fflush(stderr);
            dup2(m_nSaved, STDERR_FILENO);
            close(m_nSaved);
            m_nSaved = -1;
        }
    }

    std::FILE* m_pFile;
    int m_nSaved = -1;
};
