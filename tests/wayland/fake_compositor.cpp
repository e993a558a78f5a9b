// fake_compositor: the least of a Wayland compositor a test needs to say what weston cannot:
// wl_compositor, wl_shm, xdg_wm_base, xdg-decoration's manager, an output and a seat with a
// keyboard (the US keymap) and a pointer, on the socket $WAYLAND_DISPLAY in $XDG_RUNTIME_DIR.
//
//   fake_compositor [--scale N] [--fractional N]
//
// --scale gives the output the integer scale N (default 1); --fractional offers
// fractional-scale-v1 and viewporter, and tells the window the preferred scale N/120. It reads
// commands on standard input, one a line:
//
//   key NAME       press and release the evdev key NAME (h, s, space, enter, esc, down,
//                  right, f4), with Alt held when NAME is given as alt+NAME
//   close          send the toplevel the close request, as a window's close button does
//   click X Y      click the left button at (X, Y) of the window, in surface units
//   configure W H  configure the toplevel at W x H surface units (0 0: the window's choice)
//   scale N        tell the window a new preferred scale N/120
//   shot PATH      write the last committed buffer to PATH as 8-bit RGB, row by row
//   pixel X Y      print "pixel X Y RRGGBB", the colour of the last committed buffer there
//   hold           from now on keep each buffer committed until the next one replaces it, as
//                  a compositor that reads the buffer it shows does
//   let go         release the buffer kept
//   quit           end
//
// and prints, one a line, "mapped" when the first buffer is committed, "commit N" for each
// later commit with a buffer, each after "buffer W H scale S viewport VW VH" (the buffer's
// size, the surface's buffer scale, the viewport's destination: -1 -1 for none); "decoration
// MODE" for the mode the window asks for (1: client side, 2: server side); "destroyed N" when
// the window destroys a buffer it committed (N of them so far); "maximize" when the window
// asks to be maximized; and "shot W H" once a shot is written. Until "hold", buffers are
// released as soon as they are committed; the compositor keeps a copy of the last one's
// pixels, up to 8192 x 8192 of them, for the shot.
#include <fractional-scale-v1-server-protocol.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <viewporter-server-protocol.h>
#include <wayland-server.h>
#include <xdg-decoration-unstable-v1-server-protocol.h>
#include <xdg-shell-server-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Compositor {
    wl_display* display = nullptr;
    wl_resource* toplevel = nullptr;
    wl_resource* xdg_surface = nullptr;
    wl_resource* keyboard = nullptr;
    wl_resource* pointer = nullptr;
    wl_resource* surface = nullptr;
    wl_resource* pending_buffer = nullptr;
    wl_resource* fractional = nullptr;
    bool hold = false;
    wl_resource* held_buffer = nullptr;
    int destroyed = 0;
    std::vector<std::unique_ptr<wl_listener>> buffer_ends;
    std::string keymap;
    std::uint32_t serial = 1;
    int commits = 0;
    int output_scale = 1;
    std::uint32_t preferred_scale = 0;  // 0: no fractional scales offered
    // The surface's double-buffered state: pending, then taken at the commit.
    int pending_scale = 1;
    int pending_destination[2] = {-1, -1};
    int buffer_scale = 1;
    int destination[2] = {-1, -1};
    // The last committed buffer's pixels (XRGB), for a shot.
    std::vector<std::uint32_t> picture;
    int picture_width = 0;
    int picture_height = 0;
};
Compositor c;

void focus();

// Reports the buffer's end when the window destroys it (each buffer watched once).
void buffer_destroyed(wl_listener*, void* buffer) {
    if (c.held_buffer == buffer)
        c.held_buffer = nullptr;
    std::printf("destroyed %d\n", ++c.destroyed);
    std::fflush(stdout);
}
void watch_buffer(wl_resource* buffer) {
    if (wl_resource_get_destroy_listener(buffer, buffer_destroyed))
        return;
    wl_listener& end = *c.buffer_ends.emplace_back(std::make_unique<wl_listener>());
    end.notify = buffer_destroyed;
    wl_resource_add_destroy_listener(buffer, &end);
}

void nothing(wl_client*, wl_resource*) {}

// A commit with a buffer: the surface's state pending is taken; the buffer's size and that
// state are printed, and its pixels kept when they are not too many.
void take_buffer(wl_resource* buffer) {
    c.buffer_scale = c.pending_scale;
    std::memcpy(c.destination, c.pending_destination, sizeof c.destination);
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (!shm)
        return;
    c.picture_width = wl_shm_buffer_get_width(shm);
    c.picture_height = wl_shm_buffer_get_height(shm);
    std::printf("buffer %d %d scale %d viewport %d %d\n", c.picture_width, c.picture_height,
                c.buffer_scale, c.destination[0], c.destination[1]);
    c.picture.clear();
    if (static_cast<long>(c.picture_width) * c.picture_height > 8192L * 8192L)
        return;
    const int stride = wl_shm_buffer_get_stride(shm);
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const unsigned char*>(wl_shm_buffer_get_data(shm));
    for (int y = 0; y < c.picture_height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        c.picture.insert(c.picture.end(), row, row + c.picture_width);
    }
    wl_shm_buffer_end_access(shm);
}

void print_pixel(const std::string& where) {
    int x = -1, y = -1;
    std::istringstream(where) >> x >> y;
    if (x < 0 || y < 0 || x >= c.picture_width || y >= c.picture_height || c.picture.empty())
        return;
    const std::uint32_t pixel =
        c.picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.picture_width) +
                  static_cast<std::size_t>(x)];
    std::printf("pixel %d %d %06X\n", x, y, pixel & 0xFFFFFFU);
    std::fflush(stdout);
}

void write_shot(const std::string& path) {
    if (c.picture.empty())
        return;
    std::ofstream out(path, std::ios::binary);
    for (const std::uint32_t pixel : c.picture) {
        const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                             static_cast<char>(pixel)};
        out.write(rgb, 3);
    }
    out.close();
    std::printf("shot %d %d\n", c.picture_width, c.picture_height);
    std::fflush(stdout);
}

void destroy(wl_client*, wl_resource* r) {
    wl_resource_destroy(r);
}

// wl_surface
const struct wl_surface_interface kSurface = {
    .destroy = destroy,
    .attach = [](wl_client*, wl_resource*, wl_resource* buffer, int32_t,
                 int32_t) { c.pending_buffer = buffer; },
    .damage = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .frame =
        [](wl_client* client, wl_resource*, uint32_t id) {
            wl_resource* done = wl_resource_create(client, &wl_callback_interface, 1, id);
            wl_callback_send_done(done, 0);
            wl_resource_destroy(done);
        },
    .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .commit =
        [](wl_client*, wl_resource* surface) {
            if (surface != c.surface || !c.pending_buffer)
                return;
            take_buffer(c.pending_buffer);
            watch_buffer(c.pending_buffer);
            if (c.held_buffer && c.held_buffer != c.pending_buffer)
                wl_buffer_send_release(c.held_buffer);
            c.held_buffer = nullptr;
            if (c.hold)
                c.held_buffer = c.pending_buffer;
            else
                wl_buffer_send_release(c.pending_buffer);
            c.pending_buffer = nullptr;
            if (c.commits++ == 0) {
                focus();
                std::printf("mapped\n");
            } else {
                std::printf("commit %d\n", c.commits);
            }
            std::fflush(stdout);
        },
    .set_buffer_transform = [](wl_client*, wl_resource*, int32_t) {},
    .set_buffer_scale = [](wl_client*, wl_resource* r,
                           int32_t scale) { c.pending_scale = r == c.surface ? scale : 1; },
    .damage_buffer = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .offset = [](wl_client*, wl_resource*, int32_t, int32_t) {},
};

const struct wl_region_interface kRegion = {
    .destroy = destroy,
    .add = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .subtract = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
};

const struct wl_compositor_interface kCompositor = {
    .create_surface =
        [](wl_client* client, wl_resource* r, uint32_t id) {
            wl_resource* s =
                wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(s, &kSurface, nullptr, nullptr);
        },
    .create_region =
        [](wl_client* client, wl_resource*, uint32_t id) {
            wl_resource* r = wl_resource_create(client, &wl_region_interface, 1, id);
            wl_resource_set_implementation(r, &kRegion, nullptr, nullptr);
        },
};

void configure(int width = 0, int height = 0) {
    wl_array states;
    wl_array_init(&states);
    *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = XDG_TOPLEVEL_STATE_ACTIVATED;
    xdg_toplevel_send_configure(c.toplevel, width, height, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(c.xdg_surface, c.serial++);
}

const struct xdg_toplevel_interface kToplevel = {
    .destroy = destroy,
    .set_parent = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_title = [](wl_client*, wl_resource*, const char*) {},
    .set_app_id = [](wl_client*, wl_resource*, const char*) {},
    .show_window_menu = [](wl_client*, wl_resource*, wl_resource*, uint32_t, int32_t, int32_t) {},
    .move = [](wl_client*, wl_resource*, wl_resource*, uint32_t) {},
    .resize = [](wl_client*, wl_resource*, wl_resource*, uint32_t, uint32_t) {},
    .set_max_size = [](wl_client*, wl_resource*, int32_t, int32_t) {},
    .set_min_size = [](wl_client*, wl_resource*, int32_t, int32_t) {},
    .set_maximized =
        [](wl_client*, wl_resource*) {
            std::printf("maximize\n");
            std::fflush(stdout);
        },
    .unset_maximized = nothing,
    .set_fullscreen = [](wl_client*, wl_resource*, wl_resource*) {},
    .unset_fullscreen = nothing,
    .set_minimized = nothing,
};

const struct xdg_surface_interface kXdgSurface = {
    .destroy = destroy,
    .get_toplevel =
        [](wl_client* client, wl_resource* r, uint32_t id) {
            c.toplevel =
                wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(c.toplevel, &kToplevel, nullptr, nullptr);
            configure();
        },
    .get_popup = [](wl_client*, wl_resource*, uint32_t, wl_resource*, wl_resource*) {},
    .set_window_geometry = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .ack_configure = [](wl_client*, wl_resource*, uint32_t) {},
};

const struct xdg_wm_base_interface kWmBase = {
    .destroy = destroy,
    .create_positioner = [](wl_client*, wl_resource*, uint32_t) {},
    .get_xdg_surface =
        [](wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface) {
            // The window: the last client's (a probe may have come and gone before it).
            c.surface = surface;
            c.xdg_surface =
                wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(c.xdg_surface, &kXdgSurface, nullptr, nullptr);
        },
    .pong = [](wl_client*, wl_resource*, uint32_t) {},
};

const struct wl_keyboard_interface kKeyboard = {.release = destroy};

const struct wl_pointer_interface kPointer = {
    .set_cursor = [](wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {},
    .release = destroy,
};

// A click of the left button at (x, y) of the window, in surface units: the pointer enters
// there, presses and lets go.
void click(const std::string& where) {
    double x = -1, y = -1;
    std::istringstream(where) >> x >> y;
    if (!c.pointer || !c.surface || x < 0 || y < 0)
        return;
    const bool frames = wl_resource_get_version(c.pointer) >= 5;
    wl_pointer_send_enter(c.pointer, c.serial++, c.surface, wl_fixed_from_double(x),
                          wl_fixed_from_double(y));
    if (frames)
        wl_pointer_send_frame(c.pointer);
    for (const auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
        wl_pointer_send_button(c.pointer, c.serial++, 0, BTN_LEFT, state);
        if (frames)
            wl_pointer_send_frame(c.pointer);
    }
}

const struct wp_viewport_interface kViewport = {
    .destroy = destroy,
    .set_source = [](wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {},
    .set_destination =
        [](wl_client*, wl_resource*, int32_t width, int32_t height) {
            c.pending_destination[0] = width;
            c.pending_destination[1] = height;
        },
};

const struct wp_viewporter_interface kViewporter = {
    .destroy = destroy,
    .get_viewport =
        [](wl_client* client, wl_resource*, uint32_t id, wl_resource*) {
            wl_resource* r = wl_resource_create(client, &wp_viewport_interface, 1, id);
            wl_resource_set_implementation(r, &kViewport, nullptr, nullptr);
        },
};

const struct wp_fractional_scale_v1_interface kFractionalScale = {.destroy = destroy};

const struct wp_fractional_scale_manager_v1_interface kFractionalScaleManager = {
    .destroy = destroy,
    .get_fractional_scale =
        [](wl_client* client, wl_resource*, uint32_t id, wl_resource*) {
            c.fractional = wl_resource_create(client, &wp_fractional_scale_v1_interface, 1, id);
            wl_resource_set_implementation(c.fractional, &kFractionalScale, nullptr, nullptr);
            wp_fractional_scale_v1_send_preferred_scale(c.fractional, c.preferred_scale);
        },
};

const struct zxdg_toplevel_decoration_v1_interface kDecoration = {
    .destroy = destroy,
    .set_mode =
        [](wl_client*, wl_resource* r, uint32_t mode) {
            std::printf("decoration %u\n", mode);
            std::fflush(stdout);
            zxdg_toplevel_decoration_v1_send_configure(r, mode);
        },
    .unset_mode = nothing,
};

const struct zxdg_decoration_manager_v1_interface kDecorationManager = {
    .destroy = destroy,
    .get_toplevel_decoration =
        [](wl_client* client, wl_resource*, uint32_t id, wl_resource*) {
            wl_resource* r =
                wl_resource_create(client, &zxdg_toplevel_decoration_v1_interface, 1, id);
            wl_resource_set_implementation(r, &kDecoration, nullptr, nullptr);
        },
};

void send_keymap() {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const std::size_t size = c.keymap.size() + 1;
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
        return;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    std::memcpy(map, c.keymap.c_str(), size);
    munmap(map, size);
    wl_keyboard_send_keymap(c.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                            static_cast<uint32_t>(size));
    close(fd);
    wl_keyboard_send_repeat_info(c.keyboard, 0, 0);
}

// The keyboard's focus, on the window once it shows.
void focus() {
    if (!c.keyboard || !c.surface)
        return;
    wl_array keys;
    wl_array_init(&keys);
    wl_keyboard_send_enter(c.keyboard, c.serial++, c.surface, &keys);
    wl_array_release(&keys);
}

const struct wl_seat_interface kSeat = {
    .get_pointer =
        [](wl_client* client, wl_resource* r, uint32_t id) {
            c.pointer =
                wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(c.pointer, &kPointer, nullptr, nullptr);
        },
    .get_keyboard =
        [](wl_client* client, wl_resource* r, uint32_t id) {
            c.keyboard =
                wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(r), id);
            wl_resource_set_implementation(c.keyboard, &kKeyboard, nullptr, nullptr);
            send_keymap();
        },
    .get_touch = [](wl_client*, wl_resource*, uint32_t) {},
    .release = destroy,
};

void bind_as(wl_client* client, uint32_t version, uint32_t id, const wl_interface* interface,
             const void* implementation) {
    wl_resource* r = wl_resource_create(client, interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, implementation, nullptr, nullptr);
}

void key(const std::string& name) {
    if (!c.keyboard)
        return;
    std::string k = name;
    const bool alt = k.rfind("alt+", 0) == 0;
    if (alt)
        k = k.substr(4);
    const uint32_t code = k == "h"       ? KEY_H
                          : k == "s"     ? KEY_S
                          : k == "space" ? KEY_SPACE
                          : k == "enter" ? KEY_ENTER
                          : k == "esc"   ? KEY_ESC
                          : k == "down"  ? KEY_DOWN
                          : k == "right" ? KEY_RIGHT
                          : k == "f4"    ? KEY_F4
                                         : 0;
    if (!code)
        return;
    if (alt)
        wl_keyboard_send_modifiers(c.keyboard, c.serial++, 1U << 3, 0, 0, 0);  // Mod1
    wl_keyboard_send_key(c.keyboard, c.serial++, 0, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_keyboard_send_key(c.keyboard, c.serial++, 0, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (alt)
        wl_keyboard_send_modifiers(c.keyboard, c.serial++, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--scale")
            c.output_scale = std::atoi(argv[i + 1]);
        else if (option == "--fractional")
            c.preferred_scale = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return 2;
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    c.keymap = text;
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);

    c.display = wl_display_create();
    if (wl_display_add_socket(c.display, nullptr) != 0) {
        std::fprintf(stderr, "fake_compositor: cannot listen on $WAYLAND_DISPLAY\n");
        return 2;
    }
    wl_display_init_shm(c.display);
    wl_global_create(c.display, &wl_compositor_interface, 4, nullptr,
                     [](wl_client* client, void*, uint32_t version, uint32_t id) {
                         bind_as(client, version, id, &wl_compositor_interface, &kCompositor);
                     });
    wl_global_create(c.display, &xdg_wm_base_interface, 2, nullptr,
                     [](wl_client* client, void*, uint32_t version, uint32_t id) {
                         bind_as(client, version, id, &xdg_wm_base_interface, &kWmBase);
                     });
    wl_global_create(c.display, &zxdg_decoration_manager_v1_interface, 1, nullptr,
                     [](wl_client* client, void*, uint32_t version, uint32_t id) {
                         bind_as(client, version, id, &zxdg_decoration_manager_v1_interface,
                                 &kDecorationManager);
                     });
    wl_global_create(
        c.display, &wl_seat_interface, 5, nullptr,
        [](wl_client* client, void* data, uint32_t version, uint32_t id) {
            wl_resource* r =
                wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
            wl_resource_set_implementation(r, &kSeat, data, nullptr);
            wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
        });
    wl_global_create(c.display, &wl_output_interface, 2, nullptr,
                     [](wl_client* client, void*, uint32_t version, uint32_t id) {
                         wl_resource* r = wl_resource_create(client, &wl_output_interface,
                                                             static_cast<int>(version), id);
                         wl_resource_set_implementation(r, nullptr, nullptr, nullptr);
                         wl_output_send_geometry(r, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "fake",
                                                 "fake", WL_OUTPUT_TRANSFORM_NORMAL);
                         wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 8000, 6000, 60000);
                         if (version >= 2) {
                             wl_output_send_scale(r, c.output_scale);
                             wl_output_send_done(r);
                         }
                     });
    if (c.preferred_scale > 0) {
        wl_global_create(c.display, &wp_viewporter_interface, 1, nullptr,
                         [](wl_client* client, void*, uint32_t version, uint32_t id) {
                             bind_as(client, version, id, &wp_viewporter_interface, &kViewporter);
                         });
        wl_global_create(c.display, &wp_fractional_scale_manager_v1_interface, 1, nullptr,
                         [](wl_client* client, void*, uint32_t version, uint32_t id) {
                             bind_as(client, version, id, &wp_fractional_scale_manager_v1_interface,
                                     &kFractionalScaleManager);
                         });
    }
    std::printf("ready\n");
    std::fflush(stdout);

    wl_event_loop* loop = wl_display_get_event_loop(c.display);
    std::string line;
    for (;;) {
        wl_display_flush_clients(c.display);
        pollfd fds[2] = {{wl_event_loop_get_fd(loop), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, 50) < 0)
            break;
        wl_event_loop_dispatch(loop, 0);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char ch = 0;
            if (read(STDIN_FILENO, &ch, 1) != 1)
                break;
            if (ch != '\n') {
                line += ch;
                continue;
            }
            if (line == "quit")
                break;
            if (line == "close" && c.toplevel) {
                xdg_toplevel_send_close(c.toplevel);
            } else if (line == "hold") {
                c.hold = true;
            } else if (line == "let go" && c.held_buffer) {
                wl_buffer_send_release(c.held_buffer);
                c.held_buffer = nullptr;
            } else if (line.rfind("key ", 0) == 0) {
                key(line.substr(4));
            } else if (line.rfind("click ", 0) == 0) {
                click(line.substr(6));
            } else if (line.rfind("pixel ", 0) == 0) {
                print_pixel(line.substr(6));
            } else if (line.rfind("shot ", 0) == 0) {
                write_shot(line.substr(5));
            } else if (line.rfind("scale ", 0) == 0 && c.fractional) {
                wp_fractional_scale_v1_send_preferred_scale(
                    c.fractional, static_cast<std::uint32_t>(std::atoi(line.c_str() + 6)));
            } else if (line.rfind("configure ", 0) == 0 && c.toplevel) {
                int width = 0, height = 0;
                std::istringstream(line.substr(10)) >> width >> height;
                configure(width, height);
            }
            line.clear();
        }
    }
    wl_display_destroy_clients(c.display);
    wl_display_destroy(c.display);
    return 0;
}
