#pragma once
// The maker's logo that every wizard page shows: its background colour (the colour-table entry of
// its bottom-left pixel) takes the colour of the dialog face, so the logo sits on the page.
#include <QColor>
#include <QImage>

#include "app/qt/bitmap.h"

class CAlphaBitmap : public CBitmap {
public:
    CAlphaBitmap() = default;

    // Loads the logo bitmap; false when the program does not carry it (and the object then holds
    // no bitmap).
    bool Load();
    // Makes the loaded colour-table bitmap, its background in the colour given, the object's own.
    bool Prepare(const QColor& background);

private:
    QImage m_hLoaded;
};

// The program-wide logo, shared by all pages.
CAlphaBitmap& GetProgramLogo();
// The colour of the dialogs' face.
QColor GetDialogFaceColour();
