// close_window TITLE [SECONDS [DWELL]]: closes the top-level X window titled TITLE as a window manager's close
// button does (a WM_DELETE_WINDOW message), so the program ends the way it does for a user.
//
// A window is closed only once it is mapped and has been on screen for DWELL seconds (0 by default): a window
// that exists and bears its title may not be shown yet, and a program still starting up has drawn nothing, so
// closing it then would say little about what it does once it runs. Waits up to SECONDS (10 by default) for
// the window to be mapped, and as long again for it to go away after the close. Each step it reaches is written to
// standard error with the time it took. Exit status 0 once the window is gone, 1 when it never appeared or
// never went away, 2 for bad arguments.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string text_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr), &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool is_viewable(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

struct Found {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool viewable = false;
};

// Without a window manager a top-level window is a child of the root; several may bear the title while a
// program sets up, so a viewable one wins.
Found find_window(xcb_connection_t* c, xcb_window_t root, std::string_view title, xcb_atom_t utf8_name,
                  xcb_atom_t utf8) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree) return {};
    Found found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (text_property(c, children[i], utf8_name, utf8) != title &&
            text_property(c, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING) != title) {
            continue;
        }
        found.window = children[i];
        found.viewable = is_viewable(c, children[i]);
        if (found.viewable) break;
    }
    return found;
}

bool window_exists(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return reply != nullptr;
}

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fputs("usage: close_window TITLE [SECONDS [DWELL]]\n", stderr);
        return 2;
    }
    const std::string_view title = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const double dwell = argc > 3 ? std::atof(argv[3]) : 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                   &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) {
        std::fputs("close_window: cannot connect to the X server\n", stderr);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t utf8_name = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), delete_window = atom(c, "WM_DELETE_WINDOW");

    Found found;
    bool named = false;
    while (!(found = find_window(c, root, title, utf8_name, utf8)).viewable) {
        if (found.window != XCB_WINDOW_NONE && !named) {
            named = true;
            std::fprintf(stderr, "close_window: window titled '%s' exists after %lld ms, not yet mapped\n", argv[1],
                         ms_since(start));
        }
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "close_window: no mapped window titled '%s' after %lld ms\n", argv[1],
                         ms_since(start));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "close_window: window mapped after %lld ms\n", ms_since(start));
    std::this_thread::sleep_for(std::chrono::duration<double>(dwell));

    const auto sent_at = Clock::now();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = found.window;
    event.type = protocols;
    event.data.data32[0] = delete_window;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, found.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);

    const auto gone_by = sent_at + (deadline - start);
    while (window_exists(c, found.window)) {
        if (Clock::now() > gone_by) {
            std::fprintf(stderr, "close_window: the window was still there %lld ms after the close was sent\n",
                         ms_since(sent_at));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "close_window: window gone %lld ms after the close was sent\n", ms_since(sent_at));
    return 0;
}
