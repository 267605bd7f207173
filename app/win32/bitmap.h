#pragma once
// A bitmap (a GDI bitmap handle), owned by the object.
#include "app/win32/window_handles.h"

class CBitmap {
public:
    CBitmap() = default;
    virtual ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // The program's bitmap resource; false when it has none.
    bool LoadBitmap(int bitmapId);
    bool IsNull() const { return m_hObject == nullptr; }
    void DeleteObject();

    HBITMAP GetSafeHandle() const { return m_hObject; }
    // The object owns the bitmap from now on (its own one is deleted first).
    void Attach(HBITMAP bitmap);
    // The caller owns the bitmap from now on.
    HBITMAP Detach();

private:
    HBITMAP m_hObject = nullptr;
};
