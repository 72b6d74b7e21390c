#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "bluezmockbus.h"
#include "dlgmain.h"
#include "eventloop.h"
#include "messagebox.h"

// Runs `act` on the next modal dialog of type T as soon as it shows (then the dialog is
// expected to be closed by `act`).
template <typename T>
void OnNextDialog(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// The assistant's window on a private bus with the mock bluetoothd and radio hci0 ("bench-pc").
class AssistantWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_mock.Start()) << m_mock.Error().toStdString();
        m_radio = m_mock.AddAdapter(QStringLiteral("hci0"), QStringLiteral("bench-pc"));
        ASSERT_FALSE(m_radio.isEmpty());
        m_dialog = std::make_unique<CDlgMain>(m_mock.Connection());
    }

    template <typename T = QWidget>
    T* Control(int id) const {
        return m_dialog->findChild<T*>(QStringLiteral("id%1").arg(id));
    }
    QTreeWidget* Radios() const { return Control<QTreeWidget>(1000); }
    QTreeWidget* Remotes() const { return Control<QTreeWidget>(1002); }

    // Presses 1001 and waits for the list.
    void Enumerate() {
        bool listed = false;
        auto c = QObject::connect(m_dialog.get(), &CDlgMain::radiosListed, [&] { listed = true; });
        Control<QPushButton>(1001)->click();
        ASSERT_TRUE(uikit::testing::WaitUntil([&] { return listed; }));
        QObject::disconnect(c);
    }

    static void Select(QTreeWidget* list, int row) {
        list->setCurrentItem(list->topLevelItem(row));
        ASSERT_TRUE(list->topLevelItem(row)->isSelected());
    }

    // Presses a button whose dialog the test answers, and waits for the search it may start.
    void Search(const std::function<void(QDialog*)>& setOptions) {
        bool finished = false;
        auto c = QObject::connect(m_dialog.get(), &CDlgMain::searchFinished, [&] { finished = true; });
        OnNextDialog<QDialog>([setOptions](QDialog* d) { setOptions(d); });
        Control<QPushButton>(1003)->click();
        EXPECT_TRUE(uikit::testing::WaitUntil([&] { return finished; }, 15000));
        QObject::disconnect(c);
    }

    QString Cell(QTreeWidget* list, int row, int column) const { return list->topLevelItem(row)->text(column); }

    uikit::MessageRecorder m_messages;
    platform::testing::BluezMockBus m_mock;
    QString m_radio;
    std::unique_ptr<CDlgMain> m_dialog;
};
