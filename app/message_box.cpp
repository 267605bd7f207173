/*
 * Traces each message, then passes it to a replaceable presenter.
 */
#include "app/message_box.h"

#include "resources/string_table.h"
#include "trace/trace_log.h"

namespace {

// A local static is built on first use, so it is ready whatever the order of static
// initialisation.
MessageBoxPresenter& Presenter()
{
    static MessageBoxPresenter presenter = &ShowModalMessageBox;
    return presenter;
}

} // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    MessageBoxPresenter previous = std::move(Presenter());
    // An empty std::function would throw when called, so it is never stored.
    Presenter() = presenter ? std::move(presenter) : MessageBoxPresenter(&ShowModalMessageBox);
    return previous;
}

int ShowMessageBox(const std::wstring& text, unsigned type)
{
    TraceUserText(text);
    return Presenter()({LoadString(kStringAppTitle), text, type});
}
