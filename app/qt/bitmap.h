#pragma once
// A bitmap of the program's resources, as stored (a colour-table bitmap keeps its table).
#include <QImage>

class CBitmap {
public:
    CBitmap() = default;
    virtual ~CBitmap() = default;

    // False, and the object holds no bitmap, when the program does not carry it.
    bool LoadBitmap(int bitmapId);
    bool IsNull() const { return m_bitmap.isNull(); }
    void DeleteObject() { m_bitmap = QImage(); }

    const QImage& GetBitmap() const { return m_bitmap; }
    void Attach(QImage bitmap) { m_bitmap = std::move(bitmap); }

private:
    QImage m_bitmap;
};
