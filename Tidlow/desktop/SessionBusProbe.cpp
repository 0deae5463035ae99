#include "desktop/SessionBusProbe.h"

#include <poll.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include <systemd/sd-bus.h>

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "Log.h"

namespace tidlow {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {
/// Connecting to a file that is no socket is refused at once.
constexpr auto refusingAddress = "unix:path=/dev/null";
constexpr auto lateConnectionName = "tidlow-session-bus";
} // namespace

/// The bus's id asked of it (the smallest call every bus answers), through a connection of its own that is
/// driven without blocking: it is either waited on up to a time, or processed as its socket becomes ready.
class SessionBusProbe::Question {
public:
    enum class State { waiting, answered, ended };

    Question(const std::string& address, microseconds callTimeout) {
        int result = 0;
        if (address.empty()) {
            result = sd_bus_open_user(&bus_);
        } else {
            result = sd_bus_new(&bus_);
            if (result >= 0) result = sd_bus_set_address(bus_, address.c_str());
            if (result >= 0) result = sd_bus_set_bus_client(bus_, 1);
            if (result >= 0) result = sd_bus_start(bus_);
        }
        const char* used = nullptr;
        if (result >= 0 && sd_bus_get_address(bus_, &used) >= 0 && used) address_ = used;
        if (result >= 0) result = sd_bus_set_method_call_timeout(bus_, static_cast<uint64_t>(callTimeout.count()));
        // Queued until the connection is set up; sent once the bus has greeted.
        if (result >= 0)
            result = sd_bus_call_method_async(bus_, &reply_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetId", &Question::replied, this, "");
        if (result < 0) state_ = State::ended;
    }
    ~Question() {
        sd_bus_slot_unref(reply_);
        // Closed without flushing: flushing waits for a silent bus.
        sd_bus_close_unref(bus_);
    }
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;

    State state() const { return state_; }
    const std::string& address() const { return address_; }
    int fd() const { return sd_bus_get_fd(bus_); }
    bool wantsToWrite() const { return state_ == State::waiting && (sd_bus_get_events(bus_) & POLLOUT) != 0; }
    /// When sd-bus next has something to do by itself (a time limit of its own), if ever.
    std::optional<steady_clock::time_point> nextTimeout() const {
        uint64_t usec = 0;
        if (state_ != State::waiting || sd_bus_get_timeout(bus_, &usec) < 0 || usec == UINT64_MAX) return std::nullopt;
        // sd-bus counts on CLOCK_MONOTONIC, as the steady clock does here.
        return steady_clock::time_point(duration_cast<steady_clock::duration>(microseconds(usec)));
    }

    /// Handles what has come, without waiting.
    State process() {
        while (state_ == State::waiting) {
            const int result = sd_bus_process(bus_, nullptr);
            if (result < 0) state_ = State::ended;
            if (result <= 0) break;
        }
        return state_;
    }
    /// Waits for the answer until `deadline` at most.
    State waitUntil(steady_clock::time_point deadline) {
        while (process() == State::waiting) {
            const auto now = steady_clock::now();
            if (now >= deadline) break;
            const int result = sd_bus_wait(bus_, static_cast<uint64_t>(duration_cast<microseconds>(deadline - now).count()));
            if (result < 0 && result != -EINTR) state_ = State::ended;
        }
        return state_;
    }

private:
    static int replied(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        // sd-bus gives a reply of its own, NoReply, when the bus said nothing: the time ran out or the
        // connection ended. Any other reply, an error too, comes from a bus that answers.
        static_cast<Question*>(userdata)->state_ =
            sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY) ? State::ended : State::answered;
        return 0;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* reply_ = nullptr;
    std::string address_;
    State state_ = State::waiting;
};

SessionBusProbe& SessionBusProbe::shared(Timing timing) {
    // Never destroyed: what uses the bus may still ask as the program ends.
    static SessionBusProbe* instance = [timing] {
        auto* probe = new SessionBusProbe({}, timing);
        if (probe->answer_ == Answer::silent) {
            Logger("desktop").error("the session bus does not answer: starting without the tray item, notifications "
                                    "and the desktop's services on the bus");
            // Qt connects to the bus of this variable on first use, also for its own services (the accessibility
            // bridge, the platform theme, the tray, a global menu bar), and would wait on a silent bus. An
            // address that refuses at once makes every such connection fail without waiting.
            ::setenv("DBUS_SESSION_BUS_ADDRESS", refusingAddress, 1);
        }
        return probe;
    }();
    return *instance;
}

SessionBusProbe::SessionBusProbe(std::string address, Timing timing, QObject* parent) : QObject(parent) {
    const auto start = steady_clock::now();
    listenUntil_ = start + timing.limit + timing.listenFor;
    question_ = std::make_unique<Question>(address, duration_cast<microseconds>(timing.limit + timing.listenFor));
    address_ = question_->address();
    switch (question_->waitUntil(start + timing.limit)) {
    case Question::State::answered:
        answer_ = Answer::answers;
        question_.reset();
        break;
    case Question::State::ended:
        // Refused, or hung up: Qt's own connection fails as fast. Only a bus that keeps quiet is dangerous.
        answer_ = Answer::absent;
        question_.reset();
        break;
    case Question::State::waiting:
        answer_ = Answer::silent;  // the question stays open, to be listened to on the event loop
        break;
    }
}

SessionBusProbe::~SessionBusProbe() = default;

void SessionBusProbe::listen() {
    if (!question_ || wake_) return;
    const int fd = question_->fd();
    readable_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writable_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    wake_ = new QTimer(this);
    wake_->setSingleShot(true);
    connect(readable_, &QSocketNotifier::activated, this, &SessionBusProbe::processLate);
    connect(writable_, &QSocketNotifier::activated, this, &SessionBusProbe::processLate);
    connect(wake_, &QTimer::timeout, this, &SessionBusProbe::processLate);
    processLate();
}

void SessionBusProbe::processLate() {
    if (!question_) return;
    const Question::State state = question_->process();
    if (state == Question::State::answered) {
        answer_ = Answer::answers;
        answeredLate_ = true;
        stopListening();
        Logger("desktop").info("the session bus answers now: setting up the tray item and notifications");
        emit answeredLate();
        emit listeningEnded();
        return;
    }
    const auto now = steady_clock::now();
    if (state == Question::State::ended || now >= listenUntil_) {
        stopListening();
        Logger("desktop").error("the session bus did not answer: running without the tray item, notifications and "
                                "the desktop's services on the bus");
        emit listeningEnded();
        return;
    }
    writable_->setEnabled(question_->wantsToWrite());
    steady_clock::time_point next = listenUntil_;
    if (const auto timeout = question_->nextTimeout()) next = std::min(next, *timeout);
    wake_->start(std::max(milliseconds(0), duration_cast<milliseconds>(next - now) + milliseconds(1)));
}

void SessionBusProbe::stopListening() {
    // The notifiers may be the callers: they go once the event loop comes back, after the socket they watch.
    for (QObject* watcher : {static_cast<QObject*>(readable_), static_cast<QObject*>(writable_),
                             static_cast<QObject*>(wake_)})
        if (watcher) watcher->deleteLater();
    if (readable_) readable_->setEnabled(false);
    if (writable_) writable_->setEnabled(false);
    if (wake_) wake_->stop();
    question_.reset();
}

void SessionBusProbe::whenUsable(QObject* context, std::function<void()> then) {
    if (busMayBeUsed()) {
        then();
        return;
    }
    if (!stillListening()) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &SessionBusProbe::answeredLate, context, [connection, then = std::move(then)] {
        QObject::disconnect(*connection);
        then();
    });
    listen();
}

QCoro::Task<bool> SessionBusProbe::usable() {
    listen();
    if (stillListening()) {
        const QPointer<SessionBusProbe> self(this);
        co_await qCoro(this, &SessionBusProbe::listeningEnded);
        if (!self) co_return false;
    }
    co_return busMayBeUsed();
}

QDBusConnection SessionBusProbe::connection() const {
    if (!answeredLate_) return QDBusConnection::sessionBus();
    // Made on the first call, then the same named connection.
    return QDBusConnection::connectToBus(QString::fromStdString(address_), QString::fromLatin1(lateConnectionName));
}

} // namespace tidlow
