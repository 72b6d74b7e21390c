#pragma once

#include <QWidget>

#include "glyph.h"

/// The glyph preview: every set pixel as a filled 10 × 10 square from the top-left corner.
class GlyphPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSquare = 10;

    explicit GlyphPreview(QWidget* parent = nullptr);

    void SetGlyph(const quillon::Glyph& glyph);
    void Clear();
    static QColor PixelColour() { return QColor(167, 205, 63); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quillon::Glyph m_glyph;
    bool m_shown = false;
};
