/*
 * Brings in the logo in two stages: Load keeps the new bitmap in m_hLoaded, and Prepare moves it
 * into the base class, which then owns it. The destructor deletes one that was loaded but never
 * prepared.
 */
#include "app/win32/alpha_bitmap.h"

#include <type_traits>
#include <utility>

#include "app/win32/windows_ui_api.h"
#include "resources/dialog_template.h"

// The header defines COLOUR by itself; the build stops here if it differs from COLORREF.
static_assert(std::is_same_v<COLOUR, COLORREF>);

namespace {

void DeleteBitmap(HBITMAP bitmap)
{
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
}

} // namespace

CAlphaBitmap::~CAlphaBitmap()
{
    DeleteBitmap(m_hLoaded);
}

bool CAlphaBitmap::Load()
{
    DeleteBitmap(std::exchange(m_hLoaded, nullptr));
    m_hLoaded = static_cast<HBITMAP>(
        LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(kLogoBitmapId), IMAGE_BITMAP, 0, 0,
                   LR_CREATEDIBSECTION | LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT | LR_VGACOLOR));
    if (m_hLoaded == nullptr) {
        DeleteObject();
        return false;
    }
    return true;
}

bool CAlphaBitmap::Prepare(COLOUR)
{
    // Needs a new Load each time: without one, null replaces the current bitmap.
    Attach(std::exchange(m_hLoaded, nullptr));
    return true;
}

CAlphaBitmap& GetProgramLogo()
{
    static CAlphaBitmap s_logo;
    return s_logo;
}

COLOUR GetDialogFaceColour()
{
    return GetSysColor(COLOR_BTNFACE);
}
