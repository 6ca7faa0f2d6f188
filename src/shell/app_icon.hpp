// The application's icon, drawn in code so no image file is read at run time: an indigo rounded
// square with two white play triangles (the right one lighter) above a short white bar.
#pragma once

#include "shell/gobject_ptr.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace reelhold {

// A new RGBA image of size × size pixels.
GObjectPtr<GdkPixbuf> draw_app_icon(int size);

}  // namespace reelhold
