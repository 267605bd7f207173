/*
 * Loads the logo, then recolours its background in a second step: Load must come before each
 * Prepare, which uses up the loaded image.
 */
#include "app/qt/alpha_bitmap.h"

#include <QApplication>
#include <QPalette>

#include "app/qt/resource_images.h"

bool CAlphaBitmap::Load()
{
    m_hLoaded = LoadBitmapResource(kLogoBitmapId);
    if (m_hLoaded.isNull()) {
        DeleteObject();
        return false;
    }
    return true;
}

bool CAlphaBitmap::Prepare(const QColor& background)
{
    // A null image fails here too, so a Prepare without a fresh Load leaves the attached bitmap as
    // it was.
    if (m_hLoaded.format() != QImage::Format_Indexed8) {
        return false;
    }
    QImage bitmap = m_hLoaded;
    bitmap.setColor(bitmap.pixelIndex(0, bitmap.height() - 1), background.rgb());
    Attach(std::move(bitmap));
    m_hLoaded = QImage();
    return true;
}

CAlphaBitmap& GetProgramLogo()
{
    static CAlphaBitmap logo;
    return logo;
}

QColor GetDialogFaceColour()
{
    return QApplication::palette().color(QPalette::Window);
}
