// The program `tidlow`: one instance per user, the application and its main window.
#include <QApplication>

#include "Log.h"
#include "app/FontConfigWarmUp.h"
#include "app/ModulePreload.h"
#include "app/SingleInstance.h"
#include "app/TidlowApp.h"
#include "desktop/SessionBusProbe.h"

int main(int argc, char** argv) {
    // First, before any thread and before Qt, which connects to the session bus on its own: whether that bus
    // answers, found out within a bounded time (see SessionBusProbe).
    tidlow::SessionBusProbe::shared();
    tidlow::warmUpFontConfig();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tidlow"));
    QApplication::setApplicationName(QStringLiteral("Tidlow"));
    QApplication::setDesktopFileName(QStringLiteral("app.tidlow.Tidlow"));

    const auto [instance, failure] = tidlow::SingleInstance::claim();
    if (failure) {
        // Written to the log, which also goes to standard error.
        tidlow::Logger("app").error("Tidlow cannot start: {}", failure->toStdString());
        return 1;
    }
    if (!instance) return 0;  // the running instance shows its main window instead

    tidlow::TidlowApp app;
    QObject::connect(instance.get(), &tidlow::SingleInstance::activationRequested, &app,
                     [&app] { app.openWindow(QStringLiteral("main")); });
    tidlow::preloadModulesAfterFirstPaint(app.openWindow(QStringLiteral("main")));
    return application.exec();
}
