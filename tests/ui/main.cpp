#include "ui/guardedapplication.h"

#include <gtest/gtest.h>

// One application on the offscreen platform for every widget test; it is the
// window program's own, so an error escaping into the event loop is caught the same way.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
