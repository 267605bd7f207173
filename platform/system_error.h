#pragma once
// What the system says about one of its error numbers, for the debug log.

#include <string>

// errno's text on POSIX systems, a GetLastError code's message on Windows; UTF-8, one line.
std::string SystemErrorText(unsigned long error);
// The text of the calling thread's last error (errno, or GetLastError on Windows).
std::string LastSystemErrorText();
