#pragma once
// The few places below the user interface that must tell the user something call ShowMessage.
// The program installs the function that shows it: the Qt program a message box, the terminal
// front end a line on its error output. Until one is installed the text goes to standard error.

#include <string>

using MessageFunction = void (*)(const std::wstring& text);

// Installs the function and returns the one it replaces; null restores the default.
MessageFunction SetMessageFunction(MessageFunction function);

void ShowMessage(const std::wstring& text);

// The report of an allocation that failed, where the program catches it and goes on.
void ReportOutOfMemory();
