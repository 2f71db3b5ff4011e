// Drawing the day with cairo, which writes PNG and SVG from one drawing.
#include "picture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "commands.h"

namespace tool {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// All lengths are in pixels. kPad is the margin on each side, and the label column stands between
// the left margin and the timeline, which therefore begins at 12 + 58 = 70.
constexpr double kPad = 12;
constexpr double kLabelWidth = 58;
constexpr double kTitleHeight = 24;
constexpr double kAxisHeight = 20;
constexpr double kLegendHeight = 22;
constexpr double kLegendRowHeight = 16;
constexpr double kFontSize = 11;
constexpr double kSmallestBoxWidth = 3;
constexpr double kLeastTickSpacing = 64;  // pixels between the axis's labels
constexpr uint32_t kText = 0x212121;
constexpr uint32_t kAxis = 0x757575;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Splits 0xRRGGBB into the shares from 0 to 1 that cairo takes: 0x2e7d32 gives 46/255, 125/255 and
// 50/255, about 0.18, 0.49 and 0.20.
void SetColour(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

void FillRect(cairo_t* cr, uint32_t rgb, double x, double y, double width, double height) {
  SetColour(cr, rgb);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

// Measures with the font set on the context, so Draw must choose the font first. The advance is
// taken rather than the inked width, so spaces count too.
double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

void Text(cairo_t* cr, uint32_t rgb, double x, double baseline, const std::string& text) {
  SetColour(cr, rgb);
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, text.c_str());
}

uint32_t TriggerColour(Trigger trigger) {
  switch (trigger) {
    case Trigger::Timed:
      return colour::kTimed;
    case Trigger::Wakeup:
      return colour::kWakeup;
    case Trigger::Startup:
      return colour::kStartup;
    case Trigger::Run:
      return colour::kRun;
    case Trigger::Unknown:
      break;
  }
  return colour::kUnknown;
}

uint32_t CellColour(CellKind kind) {
  switch (kind) {
    case CellKind::Listed:
      return colour::kListed;
    case CellKind::NotListed:
      return colour::kNotListed;
    case CellKind::NoCell:
      break;
  }
  return colour::kNoCell;
}

// Where the rows lie, and where a device time falls across them.
struct Layout {
  double left, right;
  double cellTop, cellHeight;
  double radioTop, radioHeight;
  double passTop, passHeight;
  double axisTop, legendTop;
  device::DeviceTime start, end;

  // The counts become doubles before the division, since whole numbers would give 0 for a time
  // inside the span. The clamp ends a stretch that reaches past the span at the timeline's edge.
  // The span must be longer than zero.
  double X(device::DeviceTime time) const {
    const double share = static_cast<double>((time - start).count()) / static_cast<double>((end - start).count());
    return left + std::clamp(share, 0.0, 1.0) * (right - left);
  }
};

// Shares the height between title and axis among three rows and two gaps: 0.4 + 0.075 + 0.25 +
// 0.075 + 0.2 = 1. At 1200x300 with one legend row, cells run from 36 to 120, radio from 135.75 to
// 188.25 and passes from 204 to 246, where the axis begins.
Layout LayOut(const Day& day, PictureSize size, int legendRows) {
  Layout layout{};
  layout.start = day.start;
  layout.end = day.end;
  layout.left = kPad + kLabelWidth;
  layout.right = size.width - kPad;
  const double top = kPad + kTitleHeight;
  // kLegendHeight already holds the first row, hence the one less. More rows push the legend and
  // the axis up and make the timeline's rows shorter.
  layout.legendTop = size.height - kPad - kLegendHeight - (legendRows - 1) * kLegendRowHeight;
  layout.axisTop = layout.legendTop - kAxisHeight;
  const double rows = layout.axisTop - top;
  layout.cellHeight = rows * 0.4;
  layout.radioHeight = rows * 0.25;
  layout.passHeight = rows * 0.2;
  layout.cellTop = top;
  layout.radioTop = layout.cellTop + layout.cellHeight + rows * 0.075;
  layout.passTop = layout.radioTop + layout.radioHeight + rows * 0.075;
  return layout;
}

void DrawCells(cairo_t* cr, const Day& day, const Layout& layout) {
  for (const CellStretch& stretch : day.cells) {
    const double x = layout.X(stretch.from);
    const double width = layout.X(stretch.to) - x;
    FillRect(cr, CellColour(stretch.kind), x, layout.cellTop, width, layout.cellHeight);
    if (stretch.kind == CellKind::NoCell) continue;
    const std::string label = std::to_string(stretch.cell);
    const double textWidth = TextWidth(cr, label);
    // Three pixels stay free on each side, or the band goes without its number. Text is placed by
    // its baseline, so a third of the font size below the middle looks centred.
    if (textWidth + 6 < width) {
      Text(cr, 0xffffff, x + (width - textWidth) / 2, layout.cellTop + layout.cellHeight / 2 + kFontSize / 3, label);
    }
  }
}

void DrawRadio(cairo_t* cr, const Day& day, const Layout& layout) {
  for (const RadioStretch& stretch : day.radio) {
    const double x = layout.X(stretch.from);
    FillRect(cr, stretch.on ? colour::kRadioOn : colour::kRadioOff, x, layout.radioTop, layout.X(stretch.to) - x,
             layout.radioHeight);
  }
}

void DrawPasses(cairo_t* cr, const Day& day, const Layout& layout) {
  // The boxes' bars first, so that the ticks of the passes beneath them stay in sight.
  for (const BoxStretch& box : day.boxes) {
    const double from = layout.X(box.from);
    // A short wait could be narrower than a pixel at this scale. At the span's very end the
    // widened bar runs into the right margin, which has room for it.
    const double width = std::max(layout.X(box.to) - from, kSmallestBoxWidth);
    FillRect(cr, colour::kBox, from, layout.passTop, width, layout.passHeight / 2);
  }
  cairo_set_line_width(cr, 1);
  const double bottom = layout.passTop + layout.passHeight;
  for (const Pass& pass : day.passes) {
    // On the middle of a pixel, so that a one-pixel tick is one whole column. A pass that found
    // no cell has a tick half as high.
    const double x = std::floor(layout.X(pass.start)) + 0.5;
    SetColour(cr, TriggerColour(pass.trigger));
    cairo_move_to(cr, x, pass.cell ? layout.passTop : bottom - layout.passHeight / 2);
    cairo_line_to(cr, x, bottom);
    cairo_stroke(cr);
  }
}

// Ticks at whole steps of the clock, the smallest step whose labels do not crowd each other.
void DrawAxis(cairo_t* cr, const Layout& layout, double pictureWidth) {
  static constexpr hours kSteps[] = {hours(1),  hours(2),  hours(3),  hours(6),
                                     hours(12), hours(24), hours(48), hours(168)};
  const double width = layout.right - layout.left;
  const auto span = layout.end - layout.start;
  milliseconds step = kSteps[std::size(kSteps) - 1];
  for (const hours candidate : kSteps) {
    // The pixels that one step covers. A picture 1200 wide has a timeline of 1118, so over one day
    // an hour gets 46.6, too few, and two hours get 93.2 and are taken.
    if (width * static_cast<double>(milliseconds(candidate).count()) / static_cast<double>(span.count()) >=
        kLeastTickSpacing) {
      step = candidate;
      break;
    }
  }
  SetColour(cr, kAxis);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, layout.left, layout.axisTop + 0.5);
  cairo_line_to(cr, layout.right, layout.axisTop + 0.5);
  cairo_stroke(cr);
  // Rounds the start up to a whole multiple of the step, counted from the clock's zero and not
  // from the span's start. With a step of 2 h, a start at 7 h gives 8 h, and a start at 8 h stays.
  const auto first = (layout.start.count() + step.count() - 1) / step.count() * step.count();
  for (auto t = device::DeviceTime(first); t <= layout.end; t += step) {
    const double x = std::floor(layout.X(t)) + 0.5;
    SetColour(cr, kAxis);
    cairo_move_to(cr, x, layout.axisTop);
    cairo_line_to(cr, x, layout.axisTop + 4);
    cairo_stroke(cr);
    // A new day is marked with its date, MM-DD; other ticks with the time of day. The
    // time's hour and minute stand at a fixed place from its end, whatever the year's digits.
    const std::string time = device::FormatTime(t);
    const bool midnight = time.ends_with("T00:00:00");
    // In 2026-12-22T10:00:00, 19 characters long, the date 12-22 begins at 19 - 14 = 5 and the
    // time 10:00 at 19 - 8 = 11. Steps of a day or more show dates, as the time would be the same
    // under each tick.
    const std::string label = midnight || step >= hours(24) ? time.substr(time.size() - 14, 5)
                                                            : time.substr(time.size() - 8, 5);
    const double labelWidth = TextWidth(cr, label);
    // Centred under its tick, but never cut off at the picture's edge.
    const double labelX = std::clamp(x - labelWidth / 2, 0.0, pictureWidth - labelWidth - 1);
    Text(cr, kText, labelX, layout.axisTop + 4 + kFontSize, label);
  }
}

struct LegendItem {
  uint32_t rgb;
  const char* label;
};

// The legend's entries for what the day holds, and nothing it does not.
std::vector<LegendItem> LegendItems(const Day& day) {
  const auto cells = [&](CellKind kind) {
    return std::any_of(day.cells.begin(), day.cells.end(), [&](const CellStretch& s) { return s.kind == kind; });
  };
  const auto radio = [&](bool on) {
    return std::any_of(day.radio.begin(), day.radio.end(), [&](const RadioStretch& s) { return s.on == on; });
  };
  const auto passes = [&](Trigger trigger) {
    return std::any_of(day.passes.begin(), day.passes.end(), [&](const Pass& p) { return p.trigger == trigger; });
  };
  // LegendRows and DrawLegend both take their entries from this table, so they agree on what is
  // shown and in which order.
  const std::pair<bool, LegendItem> all[] = {
      {cells(CellKind::Listed), {colour::kListed, "listed cell"}},
      {cells(CellKind::NotListed), {colour::kNotListed, "cell not listed"}},
      {cells(CellKind::NoCell), {colour::kNoCell, "no cell"}},
      {radio(true), {colour::kRadioOn, "radio on"}},
      {radio(false), {colour::kRadioOff, "radio off"}},
      {passes(Trigger::Timed), {colour::kTimed, "timed"}},
      {passes(Trigger::Wakeup), {colour::kWakeup, "wake-up"}},
      {passes(Trigger::Startup), {colour::kStartup, "Startup"}},
      {passes(Trigger::Run), {colour::kRun, "by hand"}},
      {passes(Trigger::Unknown), {colour::kUnknown, "other"}},
      {!day.boxes.empty(), {colour::kBox, "box waiting"}},
  };
  std::vector<LegendItem> items;
  for (const auto& [held, item] : all) {
    if (held) items.push_back(item);
  }
  return items;
}

// The entries in rows from the left edge: an entry that would pass the right edge begins a row.
void DrawLegend(cairo_t* cr, const Day& day, const Layout& layout, double pictureWidth) {
  double x = kPad;
  double y = layout.legendTop + 6;
  // The wrapping here must stay the same as in LegendRows, whose count LayOut used to reserve the
  // height; otherwise the last row could pass the bottom edge or leave a gap.
  for (const LegendItem& item : LegendItems(day)) {
    const double width = 14 + TextWidth(cr, item.label);
    // The first entry of a row is drawn there whatever its width, since a new row would give it no
    // more room.
    if (x > kPad && x + width > pictureWidth - kPad) {
      x = kPad;
      y += kLegendRowHeight;
    }
    FillRect(cr, item.rgb, x, y, 10, 10);
    Text(cr, kText, x + 14, y + 9, item.label);
    x += width + 14;
  }
}

// How many rows the legend takes at this width.
int LegendRows(cairo_t* cr, const Day& day, double pictureWidth) {
  int rows = 1;
  double x = kPad;
  for (const LegendItem& item : LegendItems(day)) {
    const double width = 14 + TextWidth(cr, item.label);
    if (x > kPad && x + width > pictureWidth - kPad) {
      x = kPad;
      ++rows;
    }
    x += width + 14;
  }
  return rows;
}

// The title row: the route and its span on the left, the summary's main figures on the right; on
// a narrow picture the figures first, then as much of the rest as fits whole.
void DrawTitle(cairo_t* cr, const Day& day, const std::string& title, double pictureWidth) {
  const double room = pictureWidth - 2 * kPad;
  const std::string full = MainFigures(Summarise(day));
  // The figures without the words that a narrow picture has no room for.
  const std::string brief = full.substr(0, full.rfind(" in a listed cell"));
  const std::string span = device::FormatTime(day.start) + " to " + device::FormatTime(day.end);
  const double baseline = kPad + kFontSize + 2;
  // Tries run from the richest to the barest, and the first that fits is drawn. With a room of
  // 296, full figures of 200 and a title of 100, the title needs 100 + 16 + 200 = 316 and is
  // dropped; the full figures alone win over the short ones with a title.
  for (const std::string& figures : {full, brief}) {
    for (const std::string& left : {title + "  " + span, title, std::string()}) {
      const double width = (left.empty() ? 0 : TextWidth(cr, left) + 16) + TextWidth(cr, figures);
      // The short figures alone are drawn even when too wide, so the row is not left empty. If the
      // phrase was not found, brief equals full and the first round already ends here.
      if (width > room && !(left.empty() && figures == brief)) continue;
      if (!left.empty()) Text(cr, kText, kPad, baseline, left);
      Text(cr, kText, std::max(kPad, pictureWidth - kPad - TextWidth(cr, figures)), baseline, figures);
      return;
    }
  }
}

void DrawLabels(cairo_t* cr, const Day& day, const std::string& title, const Layout& layout, double pictureWidth) {
  DrawTitle(cr, day, title, pictureWidth);
  const auto rowLabel = [&](double top, double height, const char* label) {
    Text(cr, kText, kPad, top + height / 2 + kFontSize / 3, label);
  };
  rowLabel(layout.cellTop, layout.cellHeight, "cell");
  rowLabel(layout.radioTop, layout.radioHeight, "radio");
  rowLabel(layout.passTop, layout.passHeight, "passes");
}

void Draw(cairo_t* cr, const Day& day, const std::string& title, PictureSize size) {
  // The ground is painted first: an RGB24 image begins black, and an SVG has no background of its
  // own.
  FillRect(cr, 0xffffff, 0, 0, size.width, size.height);
  // The font must be set before LegendRows, which measures text with it, and LegendRows must run
  // before LayOut, which needs its count.
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
  const Layout layout = LayOut(day, size, LegendRows(cr, day, size.width));
  DrawCells(cr, day, layout);
  DrawRadio(cr, day, layout);
  DrawPasses(cr, day, layout);
  DrawAxis(cr, layout, size.width);
  DrawLegend(cr, day, layout, size.width);
  DrawLabels(cr, day, title, layout, size.width);
}

// Cairo keeps an error on the surface or context where it arose and ignores later drawing there,
// so one check after a run of calls is enough.
void Check(cairo_status_t status, const std::filesystem::path& file) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write the picture " + device::Quote(file.string()) + ": " +
                             cairo_status_to_string(status));
  }
}

}  // namespace

std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& file) {
  // The extension begins at the last dot, so day.v2.SVG gives .svg. A file named just .png has no
  // extension in std::filesystem and yields nullopt.
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return PictureFormat::Png;
  if (extension == ".svg") return PictureFormat::Svg;
  return std::nullopt;
}

PictureSize ParsePictureSize(std::string_view text) {
  PictureSize size;
  const size_t x = text.find('x');
  // Succeeds only when the number fills the whole text: from_chars stops before the px of 300px,
  // so ptr is not the end, and a number too large for int comes back as an error.
  const auto whole = [](std::string_view digits, int& value) {
    const char* end = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.data(), end, value);
    return !digits.empty() && error == std::errc() && ptr == end;
  };
  // The test for npos comes first, as x + 1 would otherwise wrap to zero. Only the first x
  // divides: 800x200x3 leaves 200x3 for the height and is refused.
  const bool parsed =
      x != std::string_view::npos && whole(text.substr(0, x), size.width) && whole(text.substr(x + 1), size.height);
  if (!parsed || size.width < kSmallestPicture.width || size.height < kSmallestPicture.height ||
      size.width > kLargestPicture.width || size.height > kLargestPicture.height) {
    throw UsageError("size " + device::Quote(text) + " is not WIDTHxHEIGHT from " +
                     std::to_string(kSmallestPicture.width) + "x" + std::to_string(kSmallestPicture.height) + " to " +
                     std::to_string(kLargestPicture.width) + "x" + std::to_string(kLargestPicture.height));
  }
  return size;
}

void DrawDay(const Day& day, const std::string& title, PictureSize size, PictureFormat format,
             const std::filesystem::path& file) {
  // A PNG is drawn in memory and reaches the disk only at the write below; an SVG's file is opened
  // here, so the next check already reports a path that cannot be opened.
  Surface surface(format == PictureFormat::Png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height)
                                               : cairo_svg_surface_create(file.c_str(), size.width, size.height));
  Check(cairo_surface_status(surface.get()), file);
  // Gives the SVG's size in pixels, the unit that PictureSize counts in.
  if (format == PictureFormat::Svg) cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  {
    Context cr(cairo_create(surface.get()));
    Draw(cr.get(), day, title, size);
    Check(cairo_status(cr.get()), file);
  }
  if (format == PictureFormat::Png) {
    Check(cairo_surface_write_to_png(surface.get(), file.c_str()), file);
  } else {
    // Finishing writes out the rest of the SVG, so errors from those last writes show only in the
    // status read after it.
    cairo_surface_finish(surface.get());
    Check(cairo_surface_status(surface.get()), file);
  }
  // Cairo requires its objects to be gone before its static data is reset, and its font caches can
  // hold the font library's objects, so the order is surface, cairo, FcFini.
  surface.reset();
  // A command draws once: the font caches that cairo and the font library keep for the next
  // drawing go with it, so that a leak checker sees nothing left at the exit.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace tool
