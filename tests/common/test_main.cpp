#include "test_env.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Before the application exists: widgets need a platform, and the real home must stay untouched.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    testenv::isolateHome(home.path());
    QStandardPaths::setTestModeEnabled(true);
    qputenv("DABRION_NO_KEYRING", "1"); // never touch the real desktop keyring

    QApplication app(argc, argv);
    QApplication::setApplicationName("Dabrion");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
