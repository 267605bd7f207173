/*
 * Loads the logo and recolours its background in two steps: Load must come before each Prepare,
 * which uses up the loaded image.
 */
#include "app/alpha_bitmap.h"

#include "app/resource_images.h"

bool CAlphaBitmap::Load()
{
    m_hLoaded = LoadBitmapResource(kLogoBitmapId);
    if (m_hLoaded.isNull()) {
        m_bitmap = QImage();
        return false;
    }
    return true;
}

bool CAlphaBitmap::Prepare(const QColor& background)
{
    if (m_hLoaded.format() != QImage::Format_Indexed8) {
        return false;
    }
    m_bitmap = m_hLoaded;
    // Recolours the palette entry of the bottom left pixel, so every pixel sharing that index
    // changes with it.
    m_bitmap.setColor(m_bitmap.pixelIndex(0, m_bitmap.height() - 1), background.rgb());
    m_hLoaded = QImage();
    return true;
}

CAlphaBitmap& GetProgramLogo()
{
    static CAlphaBitmap logo;
    return logo;
}
