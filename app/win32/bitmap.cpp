/*
 * Owns one GDI bitmap handle: Attach deletes the old one before it takes the new, and Detach gives
 * it up undeleted.
 */
#include "app/win32/bitmap.h"

#include <utility>

#include "app/win32/windows_ui_api.h"

CBitmap::~CBitmap()
{
    DeleteObject();
}

bool CBitmap::LoadBitmap(int bitmapId)
{
    // A failed load attaches null, so the former bitmap is gone either way.
    Attach(static_cast<HBITMAP>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0)));
    return !IsNull();
}

void CBitmap::DeleteObject()
{
    if (m_hObject != nullptr) {
        ::DeleteObject(m_hObject);
        m_hObject = nullptr;
    }
}

void CBitmap::Attach(HBITMAP bitmap)
{
    DeleteObject();
    m_hObject = bitmap;
}

HBITMAP CBitmap::Detach()
{
    return std::exchange(m_hObject, nullptr);
}
