#include "window.h"

#include <QAction>
#include <QApplication>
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

void ApplyAutomationIds(QWidget* window) {
    if (!window || qEnvironmentVariable("UI_AUTOMATION_IDS") != QStringLiteral("1"))
        return;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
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
    QObject::connect(about, &QAction::triggered, window, [onAbout] { onAbout(); });
    if (window->layout())
        window->layout()->setMenuBar(bar);
}

}  // namespace uikit

namespace uikit {

QIcon DrawnProgramIcon(QChar letter, const QColor& background) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QString(letter));
    painter.end();
    return QIcon(pixmap);
}

void SetProgramIcon(QWidget* window, const QIcon& icon) {
    window->setWindowIcon(icon);
    // The About box shows the program's icon.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(icon);
}

}  // namespace uikit
