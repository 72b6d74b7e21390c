#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settingskey.h"
#include "softsettings.h"

// Failures show the text, not its units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << "\" (" << text.size() << " units)";
}

// Gives every test its own XDG_CONFIG_HOME and a cleared defaults-restored flag, and reaches the
// file below the store operations to check types and sizes or to write what they never write.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        quillon::SetDefaultsRestored(false);
    }
    void TearDown() override {
        if (m_hadConfigHome)
            qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
        quillon::SetDefaultsRestored(false);
    }

    QString ConfigHome() const { return m_dir.path(); }
    std::string FilePath() const { return QFile::encodeName(quillon::SettingsFilePath()).toStdString(); }

    // The stored value, or a value with no data when it is missing.
    platform::SettingsValue Raw(const char* key, const std::string& name) const {
        platform::SettingsKey handle;
        platform::SettingsValue value;
        EXPECT_EQ(handle.Open(FilePath(), key), platform::SettingsStatus::Ok);
        handle.Query(name, platform::SettingsDocument::kMaxValueBytes, value);
        return value;
    }
    void PutRaw(const char* key, const std::vector<std::pair<std::string, platform::SettingsValue>>& values) {
        platform::SettingsKey handle;
        ASSERT_EQ(handle.Open(FilePath(), key), platform::SettingsStatus::Ok);
        for (const auto& [name, value] : values)
            ASSERT_EQ(handle.Set(name, value), platform::SettingsStatus::Ok);
        ASSERT_EQ(handle.Commit(), platform::SettingsStatus::Ok);
    }
    static platform::SettingsValue RawText(const QString& text, std::size_t fieldBytes = 32) {
        return platform::SettingsValue::String(quillon::Utf16Field(
            {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())}, fieldBytes,
            quillon::FieldEnd::Terminated));
    }
    void ForgetFile() { QFile::remove(quillon::SettingsFilePath()); }

private:
    QTemporaryDir m_dir;
    bool m_hadConfigHome = false;
    QByteArray m_oldConfigHome;
};
