/*
 * Renders a board to PNG or PDF bytes with cairo and pango. The same paint routine runs twice:
 * first on a throwaway 1×1 surface with drawing off, only to measure the height the cards need,
 * then on the real surface with drawing on. Layout is worked out in screen pixels, and draw_all
 * scales the context by kScale, so the output is twice that size. Cairo's stream callback collects
 * the file into a std::string, and each cairo status is checked, so a failure becomes an
 * export_failed error.
 */
#include "boards/board_picture.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bridge/error.h"

namespace brindle::boards {

namespace {

// Layout pixels to output pixels; board_picture_size and draw_all both use it, so the surface size
// and the drawing scale agree.
constexpr double kScale = 2.0;
// Layout sizes in screen pixels: outer padding, column width, gap between columns, padding inside
// cards and gap between cards.
constexpr double kPad = 16, kColumnWidth = 320, kGap = 16, kCardPad = 12, kCardGap = 8;
// Height kept above the columns for the board title and description; every column starts at this
// y.
constexpr int kHeaderHeight = 72;

// Deleters that release cairo and GObject handles on every path, including when check throws.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GFree {
  void operator()(void* o) const { g_object_unref(o); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Cairo = std::unique_ptr<cairo_t, CairoFree>;
using Layout = std::unique_ptr<PangoLayout, GFree>;

// Field f of r as text, or empty when it is missing or not a string.
std::string text(const Json& r, const char* f) {
  auto it = r.find(f);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Sets the source colour from a "#rrggbb" string; any other length, or a missing "#", keeps the
// fallback in v. Each channel is one byte of the parsed value, scaled to 0..1.
void set_hex(cairo_t* cr, const std::string& hex, double alpha = 1.0) {
  unsigned v = 0x6366f1;
  if (hex.size() == 7 && hex[0] == '#') v = static_cast<unsigned>(std::strtoul(hex.c_str() + 1, nullptr, 16));
  cairo_set_source_rgba(cr, ((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, alpha);
}

// Adds a closed rounded-rectangle sub-path without painting it, so the caller chooses fill,
// fill_preserve or stroke.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// A text block of `width` (0: one line) in "DejaVu Sans <size>"; `lines` > 0 ends it with an
// ellipsis after that many lines.
Layout make_text(cairo_t* cr, const std::string& s, double size, bool bold, double width, int lines = 0) {
  // Pango sizes are in Pango units, hence the PANGO_SCALE factors; the layout takes the font
  // description over, so the description is freed right away.
  Layout l(pango_cairo_create_layout(cr));
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(l.get(), font);
  pango_font_description_free(font);
  if (width > 0) {
    pango_layout_set_width(l.get(), static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
  }
  if (lines > 0) {
    // A negative height counts lines rather than pixels, so -lines caps the block at that many
    // lines before the ellipsis.
    pango_layout_set_height(l.get(), -lines);
    pango_layout_set_ellipsize(l.get(), PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_text(l.get(), s.c_str(), -1);
  return l;
}

// Pixel height of the laid-out text, used both to size cards and to step down through them.
double height_of(PangoLayout* l) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  return h;
}
double width_of(PangoLayout* l) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  return w;
}

void show(cairo_t* cr, PangoLayout* l, double x, double y) {
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, l);
}

// Card tag line: up to three string tags as "#tag" separated by two spaces, then " +N", where N is
// the array size less three. For tags [a, b, c, d, e] it gives "#a  #b  #c +2". Non-string entries
// are skipped, and a missing tags field yields an empty line.
std::string tags_line(const Json& task) {
  std::string out;
  auto it = task.find("tags");
  if (it == task.end() || !it->is_array()) return out;
  int shown = 0;
  for (const auto& t : *it) {
    if (!t.is_string()) continue;
    if (shown == 3) {
      out += " +" + std::to_string(it->size() - 3);
      break;
    }
    if (!out.empty()) out += "  ";
    out += "#" + t.get<std::string>();
    ++shown;
  }
  return out;
}

// Lays the board out on `cr` in screen pixels; draws when `draw`, and answers the height used.
double paint(cairo_t* cr, const BoardData& d, bool draw) {
  // Columns and their tasks come from board_layout; inner is the card width inside a column, 320 -
  // 2*12 = 296.
  const auto layout = board_layout(d.board, d.columns, d.tasks);
  const double inner = kColumnWidth - 2 * kCardPad;
  if (draw) {
    // Header: the bold title beside a dot in the board's colour, with the description, or
    // placeholder text, below.
    auto title = make_text(cr, text(d.board, "title"), 20, true, 0);
    cairo_set_source_rgb(cr, 0.06, 0.09, 0.16);
    show(cr, title.get(), kPad + 20, kPad);
    set_hex(cr, text(d.board, "color"));
    cairo_arc(cr, kPad + 6, kPad + 13, 6, 0, 2 * G_PI);
    cairo_fill(cr);
    const std::string desc = text(d.board, "description");
    auto sub = make_text(cr, desc.empty() ? "Aucune description" : desc, 12, false, 0);
    cairo_set_source_rgb(cr, 0.39, 0.45, 0.55);
    show(cr, sub.get(), kPad, kPad + 32);
  }
  // Lowest point so far; with no columns the height is just the header plus padding, 72 + 16 = 88.
  double bottom = kHeaderHeight + kPad;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const auto& cc = layout[i];
    // Columns sit side by side at 336-pixel steps, so the third column starts at 16 + 2*336 = 688.
    const double x = kPad + static_cast<double>(i) * (kColumnWidth + kGap);
    const double top = kHeaderHeight;
    // Cards first, to know the column's height.
    double y = top + 44;
    // Each card keeps its layouts, so measuring and drawing use the same text blocks; y is the
    // card's top and h its full height.
    struct Card {
      Layout title, desc, tags;
      double y, h;
      std::string priority;
    };
    std::vector<Card> cards;
    for (const auto& t : cc.tasks) {
      // The title is 16 pixels narrower than the card to leave room for the priority flag at its
      // right edge.
      Card c{make_text(cr, text(t, "title"), 14, true, inner - 16), nullptr, nullptr, y, 0, text(t, "priority")};
      double h = kCardPad + height_of(c.title.get());
      if (!text(t, "description").empty()) {
        c.desc = make_text(cr, text(t, "description"), 12, false, inner, 2);
        h += 4 + height_of(c.desc.get());
      }
      if (const std::string tags = tags_line(t); !tags.empty()) {
        c.tags = make_text(cr, tags, 11, false, inner, 1);
        h += 6 + height_of(c.tags.get());
      }
      // Card height: padding, the title, the description (4 px above it, at most two lines) and
      // the tags (6 px above, one line) when present, then padding again.
      c.h = h + kCardPad;
      y += c.h + kCardGap;
      cards.push_back(std::move(c));
    }
    // An empty column keeps room for the dashed placeholder.
    if (cards.empty()) y += 64;
    // Drops the gap after the last card and adds the bottom padding. With one 50-pixel card, y
    // goes from 116 to 174, so the column ends at 174 + 12 - 8 = 178 and the picture needs 194.
    const double column_bottom = y + kCardPad - kCardGap;
    bottom = std::max(bottom, column_bottom + kPad);
    // Measuring ends here; the rest of the loop only draws.
    if (!draw) continue;
    const Json& col = cc.column;
    cairo_set_source_rgb(cr, 0.95, 0.96, 0.97);
    rounded(cr, x, top, kColumnWidth, column_bottom - top, 10);
    cairo_fill(cr);
    set_hex(cr, text(col, "color"));
    cairo_arc(cr, x + 18, top + 20, 5, 0, 2 * G_PI);
    cairo_fill(cr);
    auto name = make_text(cr, text(col, "title"), 14, true, 0);
    cairo_set_source_rgb(cr, 0.06, 0.09, 0.16);
    show(cr, name.get(), x + 30, top + 11);
    // The badge shows the task count, or "count / limit" when the column has an integer wip_limit;
    // over holds only when the count exceeds the limit, so 3 / 3 stays grey and 4 / 3 turns red.
    std::string count = std::to_string(cc.tasks.size());
    bool over = false;
    if (col.contains("wip_limit") && col["wip_limit"].is_number_integer()) {
      count += " / " + std::to_string(col["wip_limit"].get<long long>());
      over = static_cast<long long>(cc.tasks.size()) > col["wip_limit"].get<long long>();
    }
    auto badge = make_text(cr, count, 11, true, 0);
    // The badge is its text width plus 7 pixels on each side, placed 8 pixels after the column
    // name.
    const double bw = width_of(badge.get()) + 14, bx = x + 30 + width_of(name.get()) + 8;
    if (over) cairo_set_source_rgb(cr, 0.94, 0.27, 0.27);
    else cairo_set_source_rgb(cr, 0.89, 0.91, 0.94);
    rounded(cr, bx, top + 11, bw, 19, 9);
    cairo_fill(cr);
    if (over) cairo_set_source_rgb(cr, 1, 1, 1);
    else cairo_set_source_rgb(cr, 0.2, 0.25, 0.33);
    show(cr, badge.get(), bx + 7, top + 13);
    if (cards.empty()) {
      cairo_set_source_rgb(cr, 0.8, 0.83, 0.88);
      const double dash[] = {4, 4};
      // Dashed stroke for the placeholder, reset right after so later strokes are solid.
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_line_width(cr, 1);
      rounded(cr, x + kCardPad, top + 44, inner, 56, 8);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
      auto empty = make_text(cr, "Aucune tâche", 12, false, 0);
      cairo_set_source_rgb(cr, 0.39, 0.45, 0.55);
      show(cr, empty.get(), x + kColumnWidth / 2 - width_of(empty.get()) / 2, top + 64);
    }
    for (const auto& c : cards) {
      const double cx = x + kCardPad;
      cairo_set_source_rgb(cr, 1, 1, 1);
      rounded(cr, cx, c.y, inner, c.h, 8);
      // fill_preserve keeps the path, so the same outline is then stroked as the card border.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.89, 0.91, 0.94);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      double ty = c.y + kCardPad;
      cairo_set_source_rgb(cr, 0.06, 0.09, 0.16);
      show(cr, c.title.get(), cx + kCardPad, ty);
      // Priority flag: grey outline (low), yellow (medium), red (high).
      if (!c.priority.empty()) {
        // Any priority other than high or medium, including low, is grey; only low is outlined,
        // and the others are filled.
        cairo_rectangle(cr, cx + inner - 18, ty + 2, 8, 10);
        if (c.priority == "high") set_hex(cr, "#ef4444");
        else if (c.priority == "medium") set_hex(cr, "#eab308");
        else set_hex(cr, "#94a3b8");
        if (c.priority == "low") cairo_stroke(cr);
        else cairo_fill(cr);
      }
      // ty walks down the card in the same order in which its height was measured.
      ty += height_of(c.title.get());
      if (c.desc) {
        cairo_set_source_rgb(cr, 0.39, 0.45, 0.55);
        show(cr, c.desc.get(), cx + kCardPad, ty + 4);
        ty += 4 + height_of(c.desc.get());
      }
      if (c.tags) {
        set_hex(cr, "#6366f1");
        show(cr, c.tags.get(), cx + kCardPad, ty + 6);
      }
    }
  }
  return bottom;
}

// The width counts live columns, at least one, so an empty board is still 2*16 + 320 = 352 pixels
// wide; three columns give 32 + 960 + 32 = 1024, or 2048 output pixels.
double layout_width(const BoardData& d) {
  const auto n = static_cast<double>(std::max<std::size_t>(1, live_columns(d.columns).size()));
  return 2 * kPad + n * kColumnWidth + (n - 1) * kGap;
}

double layout_height(const BoardData& d) {
  // A 1×1 surface is enough, because paint with drawing off only measures text through the
  // context.
  Surface probe(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  Cairo cr(cairo_create(probe.get()));
  return paint(cr.get(), d, false);
}

// Fills the whole output with white in device pixels, then scales the context so paint's layout
// pixels land at twice their size.
void draw_all(cairo_t* cr, const BoardData& d, PictureSize size) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_fill(cr);
  cairo_scale(cr, kScale, kScale);
  paint(cr, d, true);
}

// Cairo write callback: appends each chunk to the std::string passed as closure and never reports
// an error.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Turns any cairo error status into an export_failed error carrying cairo's message.
void check(cairo_status_t s) {
  if (s != CAIRO_STATUS_SUCCESS) throw Error("export_failed", std::string("Failed to export board: ") + cairo_status_to_string(s));
}

}  // namespace

PictureSize board_picture_size(const BoardData& d) {
  // The width is already a whole number; the height is rounded up so the bottom of the drawing is
  // not cut off.
  return {static_cast<int>(layout_width(d) * kScale), static_cast<int>(std::ceil(layout_height(d) * kScale))};
}

std::string board_png(const BoardData& d) {
  const PictureSize size = board_picture_size(d);
  // No alpha channel is needed, since the white fill covers the whole picture.
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
  check(cairo_surface_status(surface.get()));
  {
    // The context is destroyed when this block ends, before the surface is written out.
    Cairo cr(cairo_create(surface.get()));
    draw_all(cr.get(), d, size);
    check(cairo_status(cr.get()));
  }
  std::string out;
  // The PNG bytes arrive through append into out.
  check(cairo_surface_write_to_png_stream(surface.get(), append, &out));
  return out;
}

std::string board_pdf(const BoardData& d) {
  const PictureSize size = board_picture_size(d);
  std::string out;
  {
    // One PDF unit per picture pixel: the page is exactly the picture.
    Surface surface(cairo_pdf_surface_create_for_stream(append, &out, size.width, size.height));
    check(cairo_surface_status(surface.get()));
    // The board title becomes the PDF's title metadata.
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, text(d.board, "title").c_str());
    Cairo cr(cairo_create(surface.get()));
    draw_all(cr.get(), d, size);
    check(cairo_status(cr.get()));
    // The page is emitted, then the context released, then the surface finished, in that order, so
    // every byte has passed through append before out is returned.
    cairo_show_page(cr.get());
    cr.reset();
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()));
  }
  return out;
}

}  // namespace brindle::boards
