// GoogleTest entry for suites that need a Qt application object on the main thread.
#ifdef NORVELL_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <gtest/gtest.h>

#include "Wait.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Real widgets, no display needed; also when CTest lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef NORVELL_WIDGETS
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvell Loader"));
#else
    QCoreApplication app(argc, argv);
#endif
    // Waiting tests keep the event loop turning.
    norvell::test::PumpHook() = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
    return RUN_ALL_TESTS();
}
