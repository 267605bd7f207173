/*
 * Construction shows the wait cursor; destruction restores the one SetCursor returned.
 */
#include "app/win32/wait_cursor.h"

#include "app/win32/windows_ui_api.h"

CWaitCursor::CWaitCursor()
    : m_hPrevious(SetCursor(LoadCursorW(nullptr, IDC_WAIT)))
{
}

CWaitCursor::~CWaitCursor()
{
    SetCursor(m_hPrevious);
}
