#include "desktop/SessionBusProbe.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <systemd/sd-bus.h>

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "Log.h"

namespace tidlow {
namespace {

/// Connects to the bus and asks it for its id, the smallest call every bus answers; waits at most `limit`.
SessionBusProbe::Answer ask(const std::string& address, std::chrono::milliseconds limit) {
    sd_bus* bus = nullptr;
    int result = 0;
    if (address.empty()) {
        result = sd_bus_open_user(&bus);
    } else {
        result = sd_bus_new(&bus);
        if (result >= 0) result = sd_bus_set_address(bus, address.c_str());
        if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
        if (result >= 0) result = sd_bus_start(bus);
    }
    if (result < 0) {
        sd_bus_unref(bus);
        return SessionBusProbe::Answer::absent;
    }
    sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(limit.count()) * 1000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    result = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    if (result >= 0) return SessionBusProbe::Answer::answers;
    // A bus that hung up or refused fails fast for Qt too; only one that keeps quiet is dangerous.
    return result == -ETIMEDOUT ? SessionBusProbe::Answer::silent : SessionBusProbe::Answer::absent;
}

} // namespace

SessionBusProbe& SessionBusProbe::shared() {
    // Never destroyed: the asking thread may still report after the application object is gone.
    static SessionBusProbe* instance = [] {
        auto* probe = new SessionBusProbe();
        probe->guardsQtsConnection_ = true;  // set before the answer, which always comes through the event loop
        return probe;
    }();
    return *instance;
}

SessionBusProbe::SessionBusProbe(std::string address, std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent) {
    qRegisterMetaType<tidlow::SessionBusProbe::Answer>();
    const QPointer<SessionBusProbe> self(this);
    // Detached: a connection stuck inside sd-bus past the limit must not hold anything up; it only reports.
    std::thread([self, address = std::move(address), limit] {
        const Answer answer = ask(address, limit);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, answer] { if (self) self->setAnswer(answer); }, Qt::QueuedConnection);
    }).detach();
    // sd-bus bounds the call, but not every step before it: the limit holds here as well.
    QTimer::singleShot(limit + std::chrono::seconds(1), this, [this] { setAnswer(Answer::silent); });
}

void SessionBusProbe::setAnswer(Answer answer) {
    if (answer_ != Answer::unknown) return;  // the first answer holds
    answer_ = answer;
    if (answer == Answer::silent) {
        Logger("desktop").error("the session bus does not answer: running without the tray item, notifications "
                                "and the desktop's services on the bus");
        // Qt connects to the bus of this variable on first use, also for its own services (the accessibility
        // bridge, a global menu bar), and would wait for a silent bus for ever. An address that refuses at
        // once makes every such connection fail without waiting.
        if (guardsQtsConnection_) ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
    }
    emit answerKnown(answer);
}

void SessionBusProbe::whenAnswered(QObject* context, std::function<void(Answer)> then) {
    if (answer_ != Answer::unknown) {
        then(answer_);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &SessionBusProbe::answerKnown, context, [connection, then = std::move(then)](Answer answer) {
        QObject::disconnect(*connection);
        then(answer);
    });
}

QCoro::Task<SessionBusProbe::Answer> SessionBusProbe::answered() {
    if (answer_ != Answer::unknown) co_return answer_;
    const QPointer<SessionBusProbe> self(this);
    co_await qCoro(this, &SessionBusProbe::answerKnown);
    co_return self ? self->answer_ : Answer::silent;
}

} // namespace tidlow
