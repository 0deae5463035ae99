#pragma once
#include <chrono>
#include <functional>
#include <string>

#include <QCoro/QCoroTask>
#include <QObject>

namespace tidlow {

/// Whether the session bus answers, asked once per process before anything of Qt touches the bus. A bus that
/// accepts connections but never answers would stop the first thread that connects to it (Qt's connection
/// waits for the bus's greeting without a time limit); the question is asked by a thread of its own, through
/// a connection of its own (sd-bus), and the answer is given up on after `limit`.
class SessionBusProbe : public QObject {
    Q_OBJECT

public:
    enum class Answer {
        unknown,  ///< still asking
        answers,  ///< the bus answered: it can be used
        absent,   ///< there is no bus to connect to: connecting fails at once, without waiting
        silent,   ///< the bus took the connection but did not answer in time: it must not be touched
    };

    /// The probe of the process's session bus, started on first use. When that bus is silent, Qt's own
    /// connections (made on first use, also inside Qt) are sent to an address that refuses at once.
    static SessionBusProbe& shared();

    /// A probe of the bus at `address` (a D-Bus address; empty for the user's session bus as the desktop
    /// gives it). The question is asked at once.
    explicit SessionBusProbe(std::string address = {}, std::chrono::milliseconds limit = std::chrono::seconds(5),
                             QObject* parent = nullptr);

    Answer answer() const { return answer_; }
    /// Whether what uses the bus may touch it: known not to be silent. False while still asking.
    bool busMayBeUsed() const { return answer_ == Answer::answers || answer_ == Answer::absent; }
    /// Calls `then` with the answer once it is known: at once when it is, else when it comes, in
    /// `context`'s thread (never after `context` is gone).
    void whenAnswered(QObject* context, std::function<void(Answer)> then);
    /// The answer, once known.
    QCoro::Task<Answer> answered();

signals:
    void answerKnown(tidlow::SessionBusProbe::Answer answer);

private:
    void setAnswer(Answer answer);

    Answer answer_ = Answer::unknown;
    /// The probe of the process's own bus: a silent answer also keeps Qt's connection off that bus.
    bool guardsQtsConnection_ = false;
};

} // namespace tidlow
