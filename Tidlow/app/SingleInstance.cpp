#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace tidlow {

namespace {

QString runtimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder;
}

/// Why the lock file could not be made, for the user.
QString lockFailure(const QString& lockPath, QLockFile::LockError error) {
    QString reason;
    if (QFileInfo(lockPath).isDir())
        reason = QStringLiteral("a folder is in its place");
    else if (error == QLockFile::PermissionError)
        reason = QStringLiteral("the folder cannot be written to");
    else if (error == QLockFile::LockFailedError)
        reason = QStringLiteral("something other than a lock file is in its place");
    else
        reason = QStringLiteral("unknown error");
    return QStringLiteral("cannot create the lock file %1 that keeps Tidlow to one instance: %2")
        .arg(lockPath, reason);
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

SingleInstance::Claim SingleInstance::claim(const QString& name) {
    const QString folder = runtimeFolder();
    if (!QDir().mkpath(folder))
        return {nullptr, QStringLiteral("cannot make the folder %1 for the lock that keeps Tidlow to one instance")
                             .arg(folder)};
    const QString socket = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
    const QString lockPath = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    // A lock left by a crashed instance is recognised by its process id and taken over.
    if (!lock->tryLock(0)) {
        // Held by another instance only when a lock file is there; anything else (no permission, a folder in
        // its place) is a lock that cannot be made, which must not pass for another instance and end the launch
        // without a word.
        const QFileInfo lockFile(lockPath);
        if (lock->error() != QLockFile::LockFailedError || !lockFile.isFile() || lockFile.isSymLink())
            return {nullptr, lockFailure(lockPath, lock->error())};
        askRunningInstance(socket);
        return {};
    }
    return {std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), socket)), std::nullopt};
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
