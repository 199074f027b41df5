/*
 * Supplies the file lists' row icons. Each index first tries a desktop theme icon of a fixed name,
 * and when the theme lacks it, a 16 x 16 picture is painted on a transparent pixmap. Each icon is
 * made once, at the first request for its index, and is then reused for the program's life.
 */
#include "file_images.h"

#include "filelist/file_items.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace {

// Drawing uses pixel coordinates in the 16 x 16 square. The half-pixel offsets put the 1-pixel
// strokes on pixel centres, which keeps antialiased edges sharp.
QPixmap Draw(int index) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    switch (index) {
    case IMG_FIXED_DRIVE: // hard disk
        p.setBrush(QColor(180, 180, 190));
        p.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.5, 1.5);
        p.setBrush(QColor(60, 200, 60));
        p.drawRect(QRectF(11, 8, 2, 1.5));
        break;
    case IMG_REMOVABLE_DRIVE: // floppy disk
        p.setBrush(QColor(60, 80, 160));
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.setBrush(QColor(230, 230, 230));
        p.drawRect(QRectF(5, 3, 6, 4));
        p.drawRect(QRectF(4.5, 9.5, 7, 4));
        break;
    case IMG_CDROM_DRIVE: // compact disc
        p.setBrush(QColor(210, 210, 230));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case IMG_FOLDER: { // yellow folder
        QPainterPath folder;
        folder.moveTo(1.5, 4.5);
        folder.lineTo(6, 4.5);
        folder.lineTo(7.5, 6);
        folder.lineTo(14.5, 6);
        folder.lineTo(14.5, 13.5);
        folder.lineTo(1.5, 13.5);
        folder.closeSubpath();
        p.setBrush(QColor(240, 200, 60));
        p.drawPath(folder);
        break;
    }
    case IMG_LINK: // cable with plug
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.drawLine(QPointF(2, 13), QPointF(8, 8));
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(QRectF(7.5, 4.5, 5, 5));
        p.drawLine(QPointF(12.5, 5.5), QPointF(14.5, 5.5));
        p.drawLine(QPointF(12.5, 8.5), QPointF(14.5, 8.5));
        break;
    case IMG_FILE: { // sheet of paper
        QPainterPath sheet;
        sheet.moveTo(3.5, 1.5);
        sheet.lineTo(10, 1.5);
        sheet.lineTo(12.5, 4);
        sheet.lineTo(12.5, 14.5);
        sheet.lineTo(3.5, 14.5);
        sheet.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(sheet);
        p.drawLine(QPointF(5.5, 7.5), QPointF(10.5, 7.5));
        p.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 10.5));
        break;
    }
    // The default case covers IMG_PARENT and any other index.
    default: { // red arrow with the letters UP
        QPainterPath arrow;
        arrow.moveTo(8, 1);
        arrow.lineTo(14, 7);
        arrow.lineTo(10.5, 7);
        arrow.lineTo(10.5, 9);
        arrow.lineTo(5.5, 9);
        arrow.lineTo(5.5, 7);
        arrow.lineTo(2, 7);
        arrow.closeSubpath();
        p.setBrush(QColor(210, 40, 40));
        p.drawPath(arrow);
        // A 6-pixel bold font fits "UP" into the 7-pixel band below the arrow.
        QFont font = p.font();
        font.setPixelSize(6);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(150, 0, 0));
        p.drawText(QRectF(0, 9, 16, 7), Qt::AlignCenter, QStringLiteral("UP"));
        break;
    }
    }
    return pixmap;
}

const char* ThemeName(int index) {
    // The order must follow the IMG_* values 0 to 6: names[3] is "folder" for IMG_FOLDER and
    // names[6] is "go-up" for IMG_PARENT.
    static const std::array<const char*, IMG_COUNT> names = {
        "drive-harddisk",       "drive-removable-media", "media-optical", "folder",
        "emblem-symbolic-link", "text-x-generic",        "go-up"};
    // There is no range check here; FileImage checks the index before calling.
    return names[std::size_t(index)];
}

} // namespace

QIcon FileImage(int index) {
    // A null icon marks a slot not made yet. A theme change after the first lookup is not seen.
    static std::array<QIcon, IMG_COUNT> images;
    // An index out of range gets a null icon and never reaches the table.
    if (index < 0 || index >= IMG_COUNT)
        return QIcon();
    QIcon& image = images[std::size_t(index)];
    if (image.isNull()) {
        const QString name = QString::fromLatin1(ThemeName(index));
        image = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon(Draw(index));
    }
    return image;
}
