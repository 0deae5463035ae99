/*
 * Runs one server thread that accepts connections on a Unix socket in a temporary directory and
 * buffers every client byte without ever answering. Once answerThrough names a real bus, each open
 * connection gets its own socket to that bus, its held-back bytes are forwarded first, and from
 * then on bytes are relayed both ways. The upstream path is the only state shared with the server
 * thread that the mutex guards; flags and the connection count are atomics. The loop ends on
 * destruction or after 90 seconds, closing every socket.
 */
#include "support/QuietBus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tidlow::test {

namespace {

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte of sun_path stays zero from the value-initialization, so a path that is too
    // long is cut short but always terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A short write moves on to the rest; zero or an error ends the copy with false.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

struct Connection {
    int client = -1;
    int upstream = -1;    ///< the real bus, once answering
    std::string heldBack;  ///< what the client sent while the bus kept quiet
    bool done = false;
};

} // namespace

QuietBus::QuietBus() {
    socketPath_ = dir_ / "bus";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socketAddress(socketPath_.string());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("cannot listen on " + socketPath_.string());
    // The thread starts only after listen succeeds, so a connection made right after construction
    // waits in the backlog instead of being refused.
    server_ = std::thread([this] { serve(); });
}

QuietBus::~QuietBus() {
    stop_ = true;
    // serve looks at stop_ after each poll of at most 20 ms, so the join does not wait long.
    server_.join();
}

void QuietBus::answerThrough(const std::string& busAddress) {
    // "unix:path=/tmp/dbus-…,guid=…"
    const std::string key = "unix:path=";
    // For example, "unix:path=/tmp/x,guid=ab" becomes "unix:path=/tmp/x" and then "/tmp/x"; an
    // address with no comma is kept whole.
    std::string path = busAddress.substr(0, busAddress.find(','));
    if (path.rfind(key, 0) != 0) throw std::runtime_error("not a unix:path= address: " + busAddress);
    path = path.substr(key.size());
    const std::lock_guard lock(mutex_);
    upstream_ = path;
}

void QuietBus::serve() {
    std::vector<Connection> connections;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!stop_ && std::chrono::steady_clock::now() < giveUp) {
        std::optional<std::string> upstream;
        {
            const std::lock_guard lock(mutex_);
            upstream = upstream_;
        }
        for (Connection& connection : connections) {
            // Only open connections that have no upstream yet are paired; a failed connect or
            // failed replay marks the connection done, and it is closed further down.
            if (!upstream || connection.done || connection.upstream >= 0) continue;
            connection.upstream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = socketAddress(*upstream);
            connection.done = ::connect(connection.upstream, reinterpret_cast<const sockaddr*>(&address),
                                        sizeof address) != 0 ||
                              !writeAll(connection.upstream, connection.heldBack.data(), connection.heldBack.size());
            connection.heldBack.clear();
        }

        // Index 0 is the listener; connection k then takes 2k+1 for its client and 2k+2 for its
        // upstream. Poll ignores a -1, which covers done connections and those without an
        // upstream.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Connection& connection : connections) {
            fds.push_back({connection.done ? -1 : connection.client, POLLIN, 0});
            fds.push_back({connection.done ? -1 : connection.upstream, POLLIN, 0});
        }
        // The short timeout lets the loop check stop_, the deadline and a newly set upstream
        // again.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                connections.push_back({client});
                ++connectionsTaken_;
            }
        }
        // i counts the entries after the listener, so i/2 picks the connection and an even i its
        // client side; for example, i=3 is connection 1's upstream. A connection accepted this
        // round has no entries yet and is first polled on the next round.
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            Connection& connection = connections[i / 2];
            const bool fromClient = i % 2 == 0;
            if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t read = ::read(fromClient ? connection.client : connection.upstream, buffer, sizeof buffer);
            if (read <= 0) {
                connection.done = true;
            } else if (connection.upstream < 0) {
                // Until the connection is paired, client bytes are kept so they can be replayed in
                // order once the real bus is known.
                connection.heldBack.append(buffer, static_cast<size_t>(read));
            } else if (!writeAll(fromClient ? connection.upstream : connection.client, buffer,
                                 static_cast<size_t>(read))) {
                connection.done = true;
            }
        }
        for (Connection& connection : connections)
            if (connection.done && connection.client >= 0) {
                ::close(connection.client);
                if (connection.upstream >= 0) ::close(connection.upstream);
                // Setting both to -1 keeps the final sweep from closing them a second time; done
                // connections stay in the vector.
                connection.client = connection.upstream = -1;
            }
    }
    // True only when the deadline, not the destructor, ended the loop.
    gaveUp_ = !stop_;
    for (const Connection& connection : connections) {
        if (connection.client >= 0) ::close(connection.client);
        if (connection.upstream >= 0) ::close(connection.upstream);
    }
    ::close(listener_);
}

} // namespace tidlow::test
