#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace tidlow {

namespace {

QString runtimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

// Asks the running instance to show itself; false when nothing answered.
bool askRunningInstance(const QString& socket) {
    QLocalSocket client;
    client.connectToServer(socket);
    if (!client.waitForConnected(2000)) return false;
    client.write("activate\n");
    client.waitForBytesWritten(2000);
    client.disconnectFromServer();
    return true;
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& name) {
    const QString folder = runtimeFolder();
    const QString socket = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
    auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    // A lock left by a crashed instance is recognised by its process id and taken over.
    if (!lock->tryLock(0)) {
        askRunningInstance(socket);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), socket));
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, const QString& socket)
    : lock_(std::move(lock)), server_(new QLocalServer(this)) {
    // Holding the lock, any socket file left is stale.
    QLocalServer::removeServer(socket);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socket);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            emit activationRequested();
        }
    });
}

SingleInstance::~SingleInstance() = default;

} // namespace tidlow
