/*
 * Cuts a strip of pictures from one file into a button's normal and disabled icons, and shows the
 * hint only when asked. Both setters reload the file, so name and count may come in either order.
 */
#include "Buttons.h"

#include "Application.h"

#include <QBitmap>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolTip>

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {}

void TBitBtn::setGlyph(const QString& fileName) {
    glyph_ = fileName;
    LoadGlyph();
}

void TBitBtn::setNumGlyphs(int value) {
    numGlyphs_ = value < 1 ? 1 : value;
    LoadGlyph();
}

void TBitBtn::LoadGlyph() {
    QImage image = glyph_.isEmpty() ? QImage() : QImage(glyph_);
    if (image.isNull()) {
        setIcon(QIcon());
        return;
    }
    // The scan-line loop below reads and writes pixels as 32-bit QRgb, which needs this format.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent)
                line[x] = qRgba(0, 0, 0, 0);
    }
    // A strip 32 pixels wide holding 2 pictures gives width 16: columns 0-15 normal, 16-31
    // disabled.
    const int width = image.width() / numGlyphs_;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image.copy(0, 0, width, image.height())), QIcon::Normal);
    if (numGlyphs_ > 1)
        icon.addPixmap(QPixmap::fromImage(image.copy(width, 0, width, image.height())),
                       QIcon::Disabled);
    setIconSize(QSize(width, image.height()));
    setIcon(icon);
}

bool TBitBtn::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (showHint_ && !toolTip().isEmpty())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), toolTip(), this, {},
                               Application::HintHidePause);
        else
            QToolTip::hideText();
        // Consumed even without a hint, since the base class would show the tip regardless of
        // showHint_.
        return true;
    }
    return QPushButton::event(event);
}
