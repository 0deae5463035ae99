/*
 * Starts a private Xvfb server, connects to it over XCB and offers polling queries on its windows.
 * Tests can find a top-level window by title, find an embedded window by WM_CLASS instance name,
 * wait for a selection owner or for a window to be hidden, and ask a window to close. Each query
 * is a synchronous request and reply, and the Reply holder frees the reply. When Xvfb cannot be
 * started or read, the constructor returns early with name_ empty. The waits poll every 50 ms
 * until their deadline.
 */
#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

// The process environment is passed on to the spawned server.
extern char** environ;

namespace tidlow::test {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* value) {
    return Reply<T>(value, &std::free);
}

} // namespace

XvfbDisplay::XvfbDisplay() {
    // Xvfb picks a free display number and writes it to the descriptor given.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child drops the read end, and its stdout and stderr go to /dev/null so server output
    // stays out of the test output.
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::fcntl(pipe[1], F_SETFD, 0);  // left open in Xvfb
    std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        server_ = -1;
        ::close(pipe[0]);
        return;
    }
    std::string number;
    pollfd readable{pipe[0], POLLIN, 0};
    char digit = 0;
    while (::poll(&readable, 1, 30'000) > 0 && ::read(pipe[0], &digit, 1) == 1 && digit != '\n') number += digit;
    ::close(pipe[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    connection_ = xcb_connect(name_.c_str(), nullptr);
    // xcb_connect hands back a connection object even when it fails, so the error is checked here;
    // that object is still disconnected by the destructor.
    if (xcb_connection_has_error(connection_)) {
        name_.clear();
        return;
    }
    // The first screen's root window is where every tree search starts.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

XvfbDisplay::~XvfbDisplay() {
    if (connection_) xcb_disconnect(connection_);
    // The > 0 test skips the -1 that is set when the spawn fails.
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

uint32_t XvfbDisplay::atom(const char* name) {
    auto answer = reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : XCB_ATOM_NONE;
}

std::string XvfbDisplay::title(uint32_t window) {
    auto answer = reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!answer) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(answer.get())),
                       static_cast<size_t>(xcb_get_property_value_length(answer.get())));
}

bool XvfbDisplay::shown(uint32_t window, bool topLevel) {
    auto attributes =
        reply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // Menus and tooltips bypass the window manager; so do windows held inside another one.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && (!topLevel || !attributes->override_redirect);
}

uint32_t XvfbDisplay::waitForWindow(const std::string& wanted, std::chrono::milliseconds timeout) {
    if (!connection_) return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        // Only the root's direct children are searched, with a fresh tree query on each round.
        auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                if (shown(children[i]) && title(children[i]) == wanted) return children[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    // 0 means no matching window showed up in time.
    return 0;
}

std::string XvfbDisplay::instanceName(uint32_t window) {
    auto answer = reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!answer) return {};
    const std::string value(static_cast<const char*>(xcb_get_property_value(answer.get())),
                            static_cast<size_t>(xcb_get_property_value_length(answer.get())));
    // WM_CLASS holds the instance name and then the class name, each followed by a NUL; for
    // example, "app\0App\0" gives "app".
    return value.substr(0, value.find('\0'));
}

bool XvfbDisplay::holdsEmbedded(uint32_t window, const std::string& wanted, bool inAnotherProgram) {
    auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::string name = instanceName(children[i]);
        // A match counts only inside another program's window, and it only has to be viewable,
        // whatever its override_redirect.
        if (inAnotherProgram && name == wanted && shown(children[i], false)) return true;
        // Below the root, the top-level windows tell whose windows lie inside them.
        const bool another = window == root_ ? !name.empty() && name != wanted : inAnotherProgram;
        if (holdsEmbedded(children[i], wanted, another)) return true;
    }
    return false;
}

bool XvfbDisplay::waitForEmbeddedWindow(const std::string& wanted, std::chrono::milliseconds timeout) {
    if (!connection_) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The whole window tree is walked again on each round.
    while (!holdsEmbedded(root_, wanted, false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool XvfbDisplay::waitForSelectionOwner(const char* selection, std::chrono::milliseconds timeout) {
    if (!connection_) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto owner = reply(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, atom(selection)), nullptr));
        // XCB_NONE means no client holds the selection yet.
        if (owner && owner->owner != XCB_NONE) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The window stays queried until it is no longer viewable; a window that does not exist also ends
// the wait, since it yields no attributes.
bool XvfbDisplay::waitUntilHidden(uint32_t window, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (shown(window)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void XvfbDisplay::close(uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    // WM_DELETE_WINDOW sent in a WM_PROTOCOLS client message asks the owner to close the window
    // itself. With an empty event mask, X delivers it to the client that created the window.
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so the flush is what actually sends the request.
    xcb_flush(connection_);
}

} // namespace tidlow::test
