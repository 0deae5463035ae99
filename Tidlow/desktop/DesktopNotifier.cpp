#include "desktop/DesktopNotifier.h"
#include "desktop/SessionBusProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <QCoro/QCoroDBusPendingCall>

namespace tidlow {

namespace {

constexpr auto serviceName = "org.freedesktop.Notifications";
constexpr auto objectPath = "/org/freedesktop/Notifications";
constexpr auto interfaceName = "org.freedesktop.Notifications";
// The service's default display time.
constexpr int defaultTimeout = -1;

} // namespace

DesktopNotifier::DesktopNotifier(std::string applicationId) : applicationId_(std::move(applicationId)) {}

QCoro::Task<std::optional<std::string>> DesktopNotifier::post(Notification notification) {
    // Connecting to a bus that never answers would stop the main thread for ever. A bus that is slow to answer
    // (the desktop still starting) is waited for, without blocking, for as long as it is listened to.
    if (!co_await SessionBusProbe::shared().usable()) co_return std::string("the session bus does not answer");
    QDBusConnection bus = SessionBusProbe::shared().connection();
    if (!bus.isConnected()) co_return bus.lastError().message().toStdString();

    uint32_t replacesId = 0;
    if (auto shown = shownIds_.find(notification.identifier); shown != shownIds_.end()) replacesId = shown->second;

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "Notify");
    const QString applicationId = QString::fromStdString(applicationId_);
    const QVariantMap hints{{QStringLiteral("desktop-entry"), applicationId}};
    call << QStringLiteral("Tidlow") << replacesId << applicationId << QString::fromStdString(notification.title)
         << QString::fromStdString(notification.body) << QStringList() << hints << defaultTimeout;
    // Asynchronous: the main thread never waits for the service.
    const QDBusPendingCall pending = bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage) co_return reply.errorMessage().toStdString();
    if (!reply.arguments().isEmpty()) shownIds_[notification.identifier] = reply.arguments().constFirst().toUInt();
    co_return std::nullopt;
}

} // namespace tidlow
