// Under X11 the window manager draws the frame and tells its size only once the window is shown,
// unless asked beforehand with _NET_REQUEST_FRAME_EXTENTS: it then sets _NET_FRAME_EXTENTS on the
// window still unmapped. A manager that does not offer the request, or does not answer within a
// moment, leaves the frame unknown (none), and the window is placed by its inner size.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "window_frame.h"

namespace vz::support {

namespace {

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, std::uint32_t longs) {
    return {xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, XCB_ATOM_ANY, 0, longs), nullptr), &std::free};
}

bool managerOffers(xcb_connection_t* c, xcb_window_t root, xcb_atom_t request) {
    auto supported = property(c, root, atom(c, "_NET_SUPPORTED"), 4096);
    if (!supported || supported->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    const int n = xcb_get_property_value_length(supported.get()) / 4;
    for (int i = 0; i < n; ++i)
        if (atoms[i] == request) return true;
    return false;
}

}  // namespace

QMargins FrameMarginsFromWindowManager(QWidget& form) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return {};
    xcb_connection_t* c = x11->connection();
    const auto window = static_cast<xcb_window_t>(form.winId());
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                             &std::free);
    if (!geometry) return {};
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE || !managerOffers(c, geometry->root, request)) return {};

    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = window;
    ask.type = request;
    xcb_send_event(c, 0, geometry->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    // The answer is a property change; a manager answers within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    do {
        auto value = property(c, window, extents, 4);
        if (value && value->format == 32 && xcb_get_property_value_length(value.get()) == 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
            // left, right, top, bottom
            return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                            static_cast<int>(v[3]));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

}  // namespace vz::support
