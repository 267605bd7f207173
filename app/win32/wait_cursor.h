#pragma once
// The wait cursor while the object lives (the program's thread is busy and handles no messages).
#include "app/win32/window_handles.h"

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    HCURSOR m_hPrevious;
};
