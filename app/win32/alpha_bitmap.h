#pragma once
// The maker's logo, bitmap 138, loaded so that its background takes the dialog face colour: the
// system maps the colour of its first pixel to the 3-D face colour as it loads it.
#include "app/win32/bitmap.h"

// A colour as the backend knows it (COLORREF).
using COLOUR = unsigned long;

class CAlphaBitmap : public CBitmap {
public:
    CAlphaBitmap() = default;
    ~CAlphaBitmap() override;

    // Loads bitmap 138; on failure the object's own bitmap is deleted too.
    bool Load();
    // The loaded bitmap becomes the object's own (the mapping already happened at load).
    bool Prepare(COLOUR background);

private:
    HBITMAP m_hLoaded = nullptr;
};

// The program-wide logo, which every page shows and none owns.
CAlphaBitmap& GetProgramLogo();
// The system's 3-D face colour (COLOR_BTNFACE).
COLOUR GetDialogFaceColour();
