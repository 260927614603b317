// The GLib, GObject and GIO functions the shell calls, taken from those libraries the first
// time each is called rather than linked: a host without a window (velmor-cli) then starts
// without loading them, and the desktop program, whose toolkit has loaded them already, gets
// the very same functions. Included after the GIO headers, in place of linking them.
#pragma once

#include <gio/gio.h>

#include "base/late_library.hpp"

// The first argument names the shared library that exports the function, and the lists below are
// grouped by it. The names end in .so.0, the runtime soname, so the plain .so link of a
// development package is not needed on the host.
#define VELMOR_GLIB(name) LATE_FUNCTION("libglib-2.0.so.0", name)
#define VELMOR_GOBJECT(name) LATE_FUNCTION("libgobject-2.0.so.0", name)
#define VELMOR_GIO(name) LATE_FUNCTION("libgio-2.0.so.0", name)

// From here on the plain name stands for the late lookup, with or without a call after it, since
// these macros take no parameters. A macro is not expanded again inside its own replacement, so
// g_free reaches VELMOR_GLIB and then LATE_FUNCTION still spelled g_free. A GLib header read for
// the first time after this line would have its declarations rewritten, hence the include order. A
// function that is not listed stays an ordinary reference for the linker to resolve, so a new call
// needs a line here too.
#define g_free VELMOR_GLIB(g_free)
#define g_error_free VELMOR_GLIB(g_error_free)
#define g_clear_error VELMOR_GLIB(g_clear_error)
#define g_key_file_new VELMOR_GLIB(g_key_file_new)
#define g_key_file_unref VELMOR_GLIB(g_key_file_unref)
#define g_key_file_load_from_file VELMOR_GLIB(g_key_file_load_from_file)
#define g_key_file_has_group VELMOR_GLIB(g_key_file_has_group)
#define g_key_file_get_string VELMOR_GLIB(g_key_file_get_string)
#define g_key_file_get_boolean VELMOR_GLIB(g_key_file_get_boolean)
#define g_key_file_set_string VELMOR_GLIB(g_key_file_set_string)
#define g_key_file_remove_key VELMOR_GLIB(g_key_file_remove_key)
#define g_list_append VELMOR_GLIB(g_list_append)
#define g_list_free VELMOR_GLIB(g_list_free)
#define g_main_context_new VELMOR_GLIB(g_main_context_new)
#define g_main_context_unref VELMOR_GLIB(g_main_context_unref)
#define g_main_context_invoke VELMOR_GLIB(g_main_context_invoke)
#define g_main_context_invoke_full VELMOR_GLIB(g_main_context_invoke_full)
#define g_main_context_iteration VELMOR_GLIB(g_main_context_iteration)
#define g_main_context_push_thread_default VELMOR_GLIB(g_main_context_push_thread_default)
#define g_main_context_pop_thread_default VELMOR_GLIB(g_main_context_pop_thread_default)
#define g_main_loop_new VELMOR_GLIB(g_main_loop_new)
#define g_main_loop_run VELMOR_GLIB(g_main_loop_run)
#define g_main_loop_quit VELMOR_GLIB(g_main_loop_quit)
#define g_main_loop_unref VELMOR_GLIB(g_main_loop_unref)
#define g_variant_builder_init VELMOR_GLIB(g_variant_builder_init)
#define g_variant_builder_add VELMOR_GLIB(g_variant_builder_add)
#define g_variant_new VELMOR_GLIB(g_variant_new)
#define g_variant_new_string VELMOR_GLIB(g_variant_new_string)
#define g_variant_get VELMOR_GLIB(g_variant_get)
#define g_variant_is_of_type VELMOR_GLIB(g_variant_is_of_type)
#define g_variant_unref VELMOR_GLIB(g_variant_unref)
// G_VARIANT_TYPE expands to a call of this function, so code that only writes the macro still
// needs the entry.
#define g_variant_type_checked_ VELMOR_GLIB(g_variant_type_checked_)

#define g_object_unref VELMOR_GOBJECT(g_object_unref)
// Checked cast macros such as G_DBUS_CONNECTION call this one together with the type's own
// get_type function, which is what the get_type entries in the GIO list serve.
#define g_type_check_instance_cast VELMOR_GOBJECT(g_type_check_instance_cast)

#define g_app_info_get_type VELMOR_GIO(g_app_info_get_type)
#define g_app_info_launch VELMOR_GIO(g_app_info_launch)
#define g_app_info_launch_default_for_uri VELMOR_GIO(g_app_info_launch_default_for_uri)
#define g_bus_get_sync VELMOR_GIO(g_bus_get_sync)
#define g_file_new_for_path VELMOR_GIO(g_file_new_for_path)
#define g_file_get_uri VELMOR_GIO(g_file_get_uri)
// The g_desktop_app_info functions are declared in gio/gdesktopappinfo.h, which gio.h does not
// pull in, so a source that uses them includes that header before this one.
#define g_desktop_app_info_new_from_filename VELMOR_GIO(g_desktop_app_info_new_from_filename)
#define g_desktop_app_info_new_from_keyfile VELMOR_GIO(g_desktop_app_info_new_from_keyfile)
#define g_dbus_address_get_for_bus_sync VELMOR_GIO(g_dbus_address_get_for_bus_sync)
#define g_dbus_connection_get_type VELMOR_GIO(g_dbus_connection_get_type)
#define g_dbus_connection_new_for_address_sync VELMOR_GIO(g_dbus_connection_new_for_address_sync)
#define g_dbus_connection_set_exit_on_close VELMOR_GIO(g_dbus_connection_set_exit_on_close)
#define g_dbus_connection_is_closed VELMOR_GIO(g_dbus_connection_is_closed)
#define g_dbus_connection_call VELMOR_GIO(g_dbus_connection_call)
#define g_dbus_connection_call_finish VELMOR_GIO(g_dbus_connection_call_finish)
#define g_dbus_connection_call_sync VELMOR_GIO(g_dbus_connection_call_sync)
#define g_dbus_connection_signal_subscribe VELMOR_GIO(g_dbus_connection_signal_subscribe)
#define g_dbus_connection_signal_unsubscribe VELMOR_GIO(g_dbus_connection_signal_unsubscribe)
