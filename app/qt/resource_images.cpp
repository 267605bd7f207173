/*
 * Wraps pictures embedded in the program as Qt images: the stored bytes go uncopied to Qt's BMP
 * and ICO readers. A missing resource gives empty bytes, which end as a null image or an empty
 * icon.
 */
#include "app/qt/resource_images.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>

#include "resources/resource.h"

namespace {

QByteArray ResourceBytes(const char* type, int id)
{
    const auto resource = FindResource(type, id);
    if (!resource) {
        return {};
    }
    // fromRawData makes no copy, so the array may be used only while the resource's data stays in
    // place.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource->data()),
                                   static_cast<qsizetype>(resource->size()));
}

} // namespace

QImage LoadBitmapResource(int id)
{
    return QImage::fromData(ResourceBytes("BITMAP", id), "BMP");
}

QIcon LoadIconResource(int id)
{
    QByteArray bytes = ResourceBytes("ICON", id);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ICO");
    QIcon icon;
    for (int index = 0; index < reader.imageCount() && reader.jumpToImage(index); ++index) {
        const QImage image = reader.read();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}
