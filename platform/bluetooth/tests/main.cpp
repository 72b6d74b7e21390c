#include <gtest/gtest.h>

#include <QCoreApplication>

// QtDBus delivers replies and signals through the event loop of a core application.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
