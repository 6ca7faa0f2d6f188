// Owning handles for the C resources the shell gets from GLib, GTK and WebKit, so nothing is
// freed by hand: `GObjectPtr<T>` holds one reference to a GObject, the `G…Ptr` aliases own a
// GLib value, and `FreedBy<f>` turns any other library's free function into a deleter.
//
// Which pointer becomes a handle follows the call's ownership transfer: a "transfer full" result
// goes straight into a handle; a "transfer none" result is borrowed and stays a plain pointer
// unless we keep it, through `take_ref`. What is handed over to GTK or WebKit ("transfer full"
// arguments, a widget sunk by its container) is never held in a handle.
//
// GLib's headers stay out of this one: its types are forward-declared and the deleters of
// GLib's own types are defined in gobject_ptr.cpp. Handles are as thread-safe as the objects
// they hold (in the shell: main thread only).
#pragma once

#include <memory>

typedef struct _GError GError;
typedef struct _GUri GUri;
typedef struct _GBytes GBytes;

namespace reelhold {

struct GObjectUnref {
    void operator()(void* object) const noexcept;
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

namespace gobject_ptr_detail {
void* ref(void* object) noexcept;
void* ref_sink(void* object) noexcept;
}  // namespace gobject_ptr_detail

// A reference of our own to an object someone else owns ("transfer none").
template <typename T>
GObjectPtr<T> take_ref(T* object) noexcept {
    return GObjectPtr<T>(static_cast<T*>(gobject_ptr_detail::ref(object)));
}

// Ours from a floating reference; for an object that is not floating, one more reference.
template <typename T>
GObjectPtr<T> ref_sink(T* object) noexcept {
    return GObjectPtr<T>(static_cast<T*>(gobject_ptr_detail::ref_sink(object)));
}

struct GFree {
    void operator()(void* memory) const noexcept;
};
struct GStrfreev {
    void operator()(char** strings) const noexcept;
};
struct GErrorFree {
    void operator()(GError* error) const noexcept;
};
struct GUriUnref {
    void operator()(GUri* uri) const noexcept;
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const noexcept;
};

using GCharPtr = std::unique_ptr<char, GFree>;       // a string from g_malloc
using GStrvPtr = std::unique_ptr<char*, GStrfreev>;  // a NULL-ended string array
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// The deleter for another library's type, in a source file that includes that library:
// std::unique_ptr<WebKitUserScript, FreedBy<webkit_user_script_unref>>.
template <auto Free>
struct FreedBy {
    template <typename T>
    void operator()(T* resource) const noexcept {
        Free(resource);
    }
};

// Lets a function that answers through a `T**` argument fill a handle:
//     GErrorPtr error;
//     if (!g_app_info_launch_default_for_uri(uri, nullptr, out_param(error))) …error->message…
// The handle takes what was written when the full expression ends.
template <typename Handle>
class OutParam {
  public:
    using Pointer = typename Handle::pointer;

    explicit OutParam(Handle& handle) noexcept : handle_(handle) {}
    ~OutParam() { handle_.reset(written_); }
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;

    operator Pointer*() noexcept { return &written_; }

  private:
    Handle& handle_;
    Pointer written_ = nullptr;
};

template <typename Handle>
OutParam<Handle> out_param(Handle& handle) noexcept {
    return OutParam<Handle>(handle);
}

}  // namespace reelhold
