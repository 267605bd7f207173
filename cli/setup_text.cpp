/*
 * Maps one machine's setup action to a translated text filled in with the queue's name and to a
 * fixed key that no language changes, and the access cause to one of three texts.
 */
#include "cli/setup_text.h"

#include "platform/text.h"
#include "resources/string_table.h"

namespace {

int ActionTextId(SetupAction action)
{
    // There is no default label, so a compiler that checks enumeration switches can point out a
    // new action; a value with no case falls through to the text for no queue.
    switch (action) {
    case SetupAction::kPresent:
        return kStringSetupQueuePresent;
    case SetupAction::kCreated:
        return kStringSetupQueueCreated;
    case SetupAction::kWouldCreate:
        return kStringSetupQueueWouldCreate;
    case SetupAction::kNotAllowed:
        return kStringSetupQueueNotAllowed;
    case SetupAction::kFailed:
        return kStringSetupQueueFailed;
    case SetupAction::kNoQueuePossible:
        break;
    }
    return kStringSetupQueueNone;
}

} // namespace

std::wstring SetupActionText(const SSetupReport& setup)
{
    return FormatText(LoadString(ActionTextId(setup.action)).c_str(), setup.queue.c_str());
}

const char* SetupActionKey(SetupAction action)
{
    switch (action) {
    case SetupAction::kPresent:
        return "present";
    case SetupAction::kCreated:
        return "created";
    case SetupAction::kWouldCreate:
        return "would-create";
    case SetupAction::kNotAllowed:
        return "not-allowed";
    case SetupAction::kFailed:
        return "failed";
    case SetupAction::kNoQueuePossible:
        break;
    }
    return "no-queue-possible";
}

std::wstring SetupAccessText(FailureCause access)
{
    switch (access) {
    case FailureCause::kNone:
        return LoadString(kStringSetupAccessAllowed);
    case FailureCause::kAccessDenied:
        return LoadString(kStringSetupAccessDenied);
    // Only success and a refusal have a text of their own; every other cause shares this one.
    default:
        return LoadString(kStringSetupAccessFailed);
    }
}
