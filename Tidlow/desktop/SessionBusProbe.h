#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace tidlow {

/// How long the session bus is given to answer.
struct SessionBusTiming {
    /// How long the question may hold up the thread that asks it.
    std::chrono::milliseconds limit = std::chrono::seconds(5);
    /// How long a bus silent at first is still listened to for its answer, on the event loop.
    std::chrono::milliseconds listenFor = std::chrono::minutes(2);
};

/// Whether the session bus answers. A bus that accepts connections but never answers would stop the first
/// thread that connects to it (libdbus waits 25 s for each call, Qt's connection for its greeting), and Qt
/// connects on its own: its accessibility bridge as soon as a window shows or the event loop starts, its
/// platform theme, the tray, a global menu bar. So the question is asked first thing, through a connection of
/// its own (sd-bus) and without blocking beyond `limit`; a bus silent then is still listened to for `listenFor`
/// (a slow login; sd-bus ends a greeting that never comes after 90 s), and what needs the bus follows if it
/// answers.
class SessionBusProbe : public QObject {
    Q_OBJECT

public:
    enum class Answer {
        answers,  ///< the bus answered: it can be used
        absent,   ///< there is no bus to connect to: connecting fails at once, without waiting
        silent,   ///< the bus took the connection but did not answer in time: it must not be touched
    };

    using Timing = SessionBusTiming;

    /// The probe of the process's session bus, asked on the first call (with that call's timing), on the
    /// calling thread. The program asks before it starts any other thread and before Qt is set up: when the
    /// bus is silent, the process's bus address is then pointed at one that refuses at once, so that nothing
    /// in Qt ever waits on that bus (the environment is changed only while no other thread can read it).
    static SessionBusProbe& shared(Timing timing = Timing());

    /// A probe of the bus at `address` (a D-Bus address; empty for the user's session bus as the desktop
    /// gives it), asked at once on the calling thread, which waits at most `timing.limit`.
    explicit SessionBusProbe(std::string address = {}, Timing timing = Timing(), QObject* parent = nullptr);
    ~SessionBusProbe() override;

    Answer answer() const { return answer_; }
    /// Whether what uses the bus may touch it: known not to be silent (also after a late answer).
    bool busMayBeUsed() const { return answer_ != Answer::silent; }
    /// Whether a bus silent at first may still answer (needs the event loop).
    bool stillListening() const { return question_ != nullptr; }
    /// Calls `then` in `context`'s thread once the bus may be used: at once when it may, else when a silent
    /// bus answers late; never when it stays silent (nor after `context` is gone).
    void whenUsable(QObject* context, std::function<void()> then);
    /// Whether the bus may be used, once that is settled: at once, unless the bus is silent and still listened
    /// to; then when it answers or is given up.
    QCoro::Task<bool> usable();
    /// The connection for the program's own calls on the bus: Qt's session bus; after a late answer one of
    /// the program's own to the bus's address, since Qt's own was sent to an address that refuses.
    QDBusConnection connection() const;

signals:
    /// A bus silent at first has answered: it may be used from now on.
    void answeredLate();
    /// The bus is no longer listened to: it answered late, or it stayed silent and is given up.
    void listeningEnded();

private:
    class Question;
    void listen();
    void processLate();
    void stopListening();

    Answer answer_ = Answer::silent;
    std::string address_;
    bool answeredLate_ = false;
    std::unique_ptr<Question> question_;
    std::chrono::steady_clock::time_point listenUntil_;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QTimer* wake_ = nullptr;
};

} // namespace tidlow
