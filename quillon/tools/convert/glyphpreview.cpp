#include "glyphpreview.h"

#include <QPainter>

GlyphPreview::GlyphPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(16 * kSquare, 16 * kSquare);
}

void GlyphPreview::SetGlyph(const quillon::Glyph& glyph) {
    m_glyph = glyph;
    m_shown = true;
    update();
}

void GlyphPreview::Clear() {
    m_shown = false;
    update();
}

void GlyphPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!m_shown)
        return;
    for (int row = 0; row < m_glyph.height; ++row)
        for (int column = 0; column < m_glyph.width; ++column)
            if (m_glyph.Pixel(column, row))
                painter.fillRect(column * kSquare, row * kSquare, kSquare, kSquare, PixelColour());
}
