#include "app/message_box.h"

#include "app/win32/windows_ui_api.h"

// The type bits are the system's own (kMbYesNo is MB_YESNO, ...), and so are the results.
int ShowModalMessageBox(const MessageBoxRequest& request)
{
    return MessageBoxW(GetActiveWindow(), request.text.c_str(), request.caption.c_str(), request.type);
}
