/*
 * Loads by resource id; a failed load replaces the old bitmap with a null image.
 */
#include "app/qt/bitmap.h"

#include "app/qt/resource_images.h"

bool CBitmap::LoadBitmap(int bitmapId)
{
    m_bitmap = LoadBitmapResource(bitmapId);
    return !m_bitmap.isNull();
}
