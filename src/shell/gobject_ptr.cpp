/*
 * Defines the header's deleters and reference helpers out of line, each forwarding to its GLib
 * call, so only this source needs GLib's headers.
 */
#include "shell/gobject_ptr.hpp"

#include <glib-object.h>

namespace reelhold {

// std::unique_ptr calls its deleter only for a non-null pointer, so none of these ever sees null
// from a handle.
void GObjectUnref::operator()(void* object) const noexcept { g_object_unref(object); }

void* gobject_ptr_detail::ref(void* object) noexcept { return g_object_ref(object); }

void* gobject_ptr_detail::ref_sink(void* object) noexcept { return g_object_ref_sink(object); }

void GFree::operator()(void* memory) const noexcept { g_free(memory); }

void GStrfreev::operator()(char** strings) const noexcept { g_strfreev(strings); }

void GErrorFree::operator()(GError* error) const noexcept { g_error_free(error); }

void GUriUnref::operator()(GUri* uri) const noexcept { g_uri_unref(uri); }

void GBytesUnref::operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }

}  // namespace reelhold
