#pragma once
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tidlow::test {

/// A notification service (org.freedesktop.Notifications) on the test program's session bus, on a connection
/// of its own so that every call really travels through the bus. It records what it receives and numbers the
/// notifications as a desktop does (a replaced one keeps its number); with `refusal` set it answers every
/// Notify with that error text instead, and with `replyDelayMs` set it answers that late, as a busy desktop does.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received {
        QString application;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;  ///< the number it answered with
    };

    /// On the bus at `address`; the session bus when it is empty.
    explicit NotificationServer(const QString& address = {});
    ~NotificationServer() override;

    /// Whether the service name could be taken on the bus.
    bool registered() const { return registered_; }
    const std::vector<Received>& received() const { return received_; }
    std::optional<QString> refusal;
    int replyDelayMs = 0;

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    void CloseNotification(uint id);

private:
    QDBusConnection connection_;
    bool registered_ = false;
    std::vector<Received> received_;
    uint lastId_ = 0;
};

} // namespace tidlow::test
