#pragma once

#include <initializer_list>
#include <utility>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

// Turns the automation ids on for the windows made while it lives.
class AutomationIdsOn {
public:
    AutomationIdsOn() : m_had(qEnvironmentVariableIsSet("UI_AUTOMATION_IDS")), m_old(qgetenv("UI_AUTOMATION_IDS")) {
        qputenv("UI_AUTOMATION_IDS", "1");
    }
    ~AutomationIdsOn() {
        if (m_had)
            qputenv("UI_AUTOMATION_IDS", m_old);
        else
            qunsetenv("UI_AUTOMATION_IDS");
    }
    AutomationIdsOn(const AutomationIdsOn&) = delete;
    AutomationIdsOn& operator=(const AutomationIdsOn&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

// The windows that lack their id "id<N>" as object name or as automation description, named by
// the id they should carry (a missing window counts as lacking it).
inline QStringList WithoutAutomationId(std::initializer_list<std::pair<const QWidget*, int>> windows) {
    QStringList wrong;
    for (const auto& [window, id] : windows) {
        const QString name = QStringLiteral("id%1").arg(id);
        if (!window || window->objectName() != name || window->accessibleDescription() != name)
            wrong << name;
    }
    return wrong;
}
