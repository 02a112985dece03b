/* A weston module for tests: on SIGUSR1 the compositor asks every application window to close,
 * exactly as when the user closes it on the desktop (xdg_toplevel.close). Headless weston has no
 * pointer or keyboard through which a test could do that. Load with --modules=PATH. */
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <signal.h>

static int close_windows(int signal_number, void* data) {
    struct weston_compositor* compositor = data;
    struct weston_view* view;
    (void)signal_number;
    /* Views of the shell's own panel and background are no desktop surfaces and stay. */
    wl_list_for_each(view, &compositor->view_list, link) {
        if (weston_surface_is_desktop_surface(view->surface))
            weston_desktop_surface_close(weston_surface_get_desktop_surface(view->surface));
    }
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    struct wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
    return wl_event_loop_add_signal(loop, SIGUSR1, close_windows, compositor) ? 0 : -1;
}
