/*
 * Sends messages through one atomic function pointer that is never null, so ShowMessage calls it
 * unchecked, even while another thread installs a different function.
 */
#include "platform/message.h"

#include <atomic>
#include <cstdio>

#include "platform/text.h"

namespace {

void WriteToStandardError(const std::wstring& text)
{
    std::fprintf(stderr, "%s\n", WideToAnsi(text).c_str());
}

std::atomic<MessageFunction> g_messageFunction{&WriteToStandardError};

} // namespace

MessageFunction SetMessageFunction(MessageFunction function)
{
    return g_messageFunction.exchange(function != nullptr ? function : &WriteToStandardError);
}

void ShowMessage(const std::wstring& text)
{
    g_messageFunction.load()(text);
}

void ReportOutOfMemory()
{
    ShowMessage(L"Out of memory.");
}
