#include "window.h"

#include <QAction>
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
