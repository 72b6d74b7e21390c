/*
 * Gives windows their automation descriptions, an About menu entry and a program icon drawn in
 * code. Icons come from a table of letters and colours keyed by program name; one drawing routine
 * serves both single images and the multi-size icon. Fonts and pixmaps are used here, so the
 * application object must exist before icons are drawn.
 */
#include "window.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QWidget>

namespace uikit {

bool IsControlId(const QString& objectName) {
    static const QRegularExpression pattern(QStringLiteral("^id[0-9]+$"));
    return pattern.match(objectName).hasMatch();
}

// Call it once the controls exist and have their names: it walks the window's children a single
// time, and later ones are not covered.
void ApplyAutomationIds(QWidget* window) {
    if (!window || qEnvironmentVariable("UI_AUTOMATION_IDS") != QStringLiteral("1"))
        return;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren does not return the window itself, so it is added by hand.
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (IsControlId(widget->objectName()))
            widget->setAccessibleDescription(widget->objectName());
    }
}

void AddAboutEntry(QWidget* window, const QString& entryText, const std::function<void()>& onAbout) {
    auto* bar = new QMenuBar(window);
    auto* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    QAction* about = help->addAction(entryText);
    about->setObjectName(QStringLiteral("aboutEntry"));
    // With the window as context, the connection ends when the window is destroyed. The lambda
    // keeps its own copy of onAbout, which must hold a callable.
    QObject::connect(about, &QAction::triggered, window, [onAbout] { onAbout(); });
    // The layout must be set on the window before this call, since it is what places the bar above
    // the content.
    if (window->layout())
        window->layout()->setMenuBar(bar);
}

}  // namespace uikit

namespace uikit {

namespace {

struct ProgramLook {
    const char* program;
    char letter;
    QColor background;
};

const ProgramLook kProgramLooks[] = {
    {"ketterly", 'K', QColor(200, 90, 30)},
    {"morrowgate", 'M', QColor(120, 60, 160)},
    {"bolvane", 'B', QColor(40, 140, 80)},
    {"quillon", 'Q', QColor(30, 100, 180)},
};

// The sizes desktops ask for: menus, panels, task switchers.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The name must match exactly, including case. The result points into the static table, so it
// stays valid and is not to be deleted.
const ProgramLook* FindLook(const QString& program) {
    for (const ProgramLook& look : kProgramLooks) {
        if (program == QLatin1String(look.program))
            return &look;
    }
    return nullptr;
}

}  // namespace

QImage DrawnProgramImage(QChar letter, const QColor& background, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the corners outside the rounded square are never
    // painted.
    image.fill(Qt::transparent);
    // Drawn on a 32-unit grid and scaled, so every size shows the same picture.
    const qreal unit = size / 32.0;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    // At size 48 a unit is 1.5 pixels: the square starts at 1.5, is 45 wide with corners of radius
    // 9, and the letter is 33 pixels high in font size.
    painter.drawRoundedRect(QRectF(unit, unit, 30 * unit, 30 * unit), 6 * unit, 6 * unit);
    // The square was filled without a pen; text is drawn with the pen, so it must be set again
    // here.
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(1, qRound(22 * unit)));
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(letter));
    painter.end();
    return image;
}

QIcon DrawnProgramIcon(QChar letter, const QColor& background) {
    QIcon icon;
    for (int size : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(DrawnProgramImage(letter, background, size)));
    return icon;
}

QIcon ToolkitProgramIcon(const QString& program) {
    const ProgramLook* look = FindLook(program);
    return look ? DrawnProgramIcon(QLatin1Char(look->letter), look->background) : QIcon();
}

QImage ToolkitProgramImage(const QString& program, int size) {
    const ProgramLook* look = FindLook(program);
    // The size check keeps zero and negative sizes from the painter; they give a null image, as an
    // unknown name does.
    return look && size > 0 ? DrawnProgramImage(QLatin1Char(look->letter), look->background, size) : QImage();
}

// The first non-null icon set becomes the application's; later calls change only their own window.
void SetProgramIcon(QWidget* window, const QIcon& icon) {
    window->setWindowIcon(icon);
    // The About box shows the program's icon.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(icon);
}

}  // namespace uikit
