#include "configfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(ConfigFolder, FollowsXdgConfigHomeAndFallsBackToHome) {
    const struct {
        const char* xdg;
        const char* expected;
    } cases[] = {
        {"/tmp/cfg", "/tmp/cfg/Quillon"},
        {nullptr, "/home/tester/.config/Quillon"},
        {"", "/home/tester/.config/Quillon"},
        {"relative/cfg", "/home/tester/.config/Quillon"},
    };
    ScopedEnv home("HOME", "/home/tester");
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(platform::ConfigFolder("Quillon"), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(ConfigFolder, FindsTheHomeOfTheUserWithoutHome) {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    const std::string folder = platform::ConfigFolder("Quillon");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_TRUE(folder.ends_with("/.config/Quillon")) << folder;
}
