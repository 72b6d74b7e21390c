#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace uikit::testing {

/// A text that a markup reader would change: tags, an entity and a mnemonic marker.
inline QString MarkupText() {
    return QStringLiteral("<b>bold</b>&amp; <i>x</i>");
}

/// The text a label shows: its text as it stands, or what remains of it read as markup.
inline QString ShownText(const QLabel& label) {
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich)
        return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

/// The text a tool tip shows, read as Qt reads tool tips.
inline QString ShownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

}  // namespace uikit::testing
