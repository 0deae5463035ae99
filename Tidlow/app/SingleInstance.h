#pragma once
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

class QLocalServer;
class QLockFile;

namespace tidlow {

/// Keeps Tidlow to one running instance per user, since two would each rewrite the cleaning history. The
/// first instance holds a lock file and listens on a local socket, both in the user's runtime folder; a later
/// launch finds the lock taken, asks the running instance to come to the front, and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    /// What a launch found: this process is the one instance (`instance` set), another instance runs and has
    /// been asked to show itself (neither set), or the lock could not be made (`failure` says why, for the
    /// user; the program then does not start, since without the lock two instances could each rewrite the
    /// cleaning history).
    struct Claim {
        std::unique_ptr<SingleInstance> instance;
        std::optional<QString> failure;
    };
    static Claim claim(const QString& name = QStringLiteral("app.tidlow.Tidlow"));
    ~SingleInstance() override;

signals:
    /// Another launch asked this instance to show its main window.
    void activationRequested();

private:
    SingleInstance(std::unique_ptr<QLockFile> lock, const QString& socket);
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_;
};

} // namespace tidlow
