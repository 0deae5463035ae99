/*
 * Exports this object's slots as the org.freedesktop.Notifications service on a named bus
 * connection of its own. Notify records each call and answers with a number, or with an
 * AccessDenied error when refusal is set. When replyDelayMs is positive, a single-shot timer sends
 * the reply later on the same connection. The destructor undoes the registration in reverse order
 * and drops the named connection.
 */
#include "support/NotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

namespace tidlow::test {

namespace {
constexpr auto connectionName = "tidlow-test-notification-server";
constexpr auto serviceName = "org.freedesktop.Notifications";
} // namespace

NotificationServer::NotificationServer(const QString& address)
    : connection_(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)
                                    : QDBusConnection::connectToBus(address, connectionName)) {
    // The && chain stops at the first failure, so registered_ is true only when the connection,
    // the object export and the service name all succeeded.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject("/org/freedesktop/Notifications", this,
                                             QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(serviceName);
}

NotificationServer::~NotificationServer() {
    connection_.unregisterService(serviceName);
    connection_.unregisterObject("/org/freedesktop/Notifications");
    // Connections are looked up by name, so dropping this one lets a later server open a fresh
    // connection under the same name.
    QDBusConnection::disconnectFromBus(connectionName);
}

uint NotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                const QString& summary, const QString& body, const QStringList& actions,
                                const QVariantMap& hints, int expire_timeout) {
    if (refusal) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), *refusal);
        // A refused call is not recorded and uses up no number.
        return 0;
    }
    // A desktop keeps the number of a notification it replaces.
    const uint id = replaces_id != 0 ? replaces_id : ++lastId_;
    received_.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id});
    if (replyDelayMs > 0) {
        setDelayedReply(true);
        // setDelayedReply stops Qt from answering with the return value; the reply is built now
        // because message() is valid only during this call.
        QTimer::singleShot(replyDelayMs, this, [connection = connection_, reply = message().createReply(id)] {
            connection.send(reply);
        });
    }
    return id;
}

QStringList NotificationServer::GetCapabilities() { return {QStringLiteral("body")}; }

QString NotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Tidlow tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

// Close requests are accepted and ignored.
void NotificationServer::CloseNotification(uint) {}

} // namespace tidlow::test
