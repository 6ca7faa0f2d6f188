/*
 * Draws the application icon with cairo on an ARGB32 image surface and copies it into a GdkPixbuf.
 * paint works on a 64 × 64 grid scaled to the requested size, so at 128 pixels one unit is 2
 * pixels.
 */
#include "shell/app_icon.hpp"

#include <cairo.h>
#include <gdk/gdk.h>

#include <memory>

namespace reelhold {

namespace {

void paint(cairo_t* cr, int size) {
    const double s = size / 64.0;  // the artwork is laid out on a 64 × 64 grid
    cairo_scale(cr, s, s);

    const double r = 14;
    cairo_new_sub_path(cr);
    // Four corner arcs of radius 14, drawn clockwise from the top right and joined by the lines
    // cairo adds between arcs, outline a rounded square that fills the grid.
    cairo_arc(cr, 64 - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, 64 - r, 64 - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, 64 - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x63 / 255.0, 0x66 / 255.0, 0xf1 / 255.0);
    cairo_fill(cr);

    // Each right-pointing triangle is 18 wide and 24 tall, so the ones at x 14 and x 32 just
    // touch.
    auto triangle = [&](double x, double alpha) {
        cairo_move_to(cr, x, 18);
        cairo_line_to(cr, x + 18, 30);
        cairo_line_to(cr, x, 42);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, alpha);
        cairo_fill(cr);
    };
    triangle(14, 1.0);
    triangle(32, 0.6);
    cairo_rectangle(cr, 22, 47, 20, 4);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

}  // namespace

GObjectPtr<GdkPixbuf> draw_app_icon(int size) {
    std::unique_ptr<cairo_surface_t, FreedBy<cairo_surface_destroy>> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    {
        std::unique_ptr<cairo_t, FreedBy<cairo_destroy>> cr(cairo_create(surface.get()));
        paint(cr.get(), size);
    }
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, size, size));
}

}  // namespace reelhold
