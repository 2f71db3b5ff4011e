// The replayed span drawn as a timeline, in PNG or SVG: the serving cell as bands (listed, not
// listed, no cell), the radio on and off, each pass as a tick coloured by its trigger (half as
// high when it found no cell), and the boxes that waited for the owner, over an axis of device
// time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "day.h"

namespace tool {

enum class PictureFormat { Png, Svg };

struct PictureSize {
  int width = 1200;
  int height = 300;
};

// The smallest picture that holds the rows and the legend, and the largest that a PNG of it
// fits comfortably in memory.
inline constexpr PictureSize kSmallestPicture{320, 160};
inline constexpr PictureSize kLargestPicture{8000, 4000};

// The colours of the picture, as 0xRRGGBB; the legend under the timeline names them.
namespace colour {
inline constexpr uint32_t kListed = 0x2e7d32;
inline constexpr uint32_t kNotListed = 0xef8f00;
inline constexpr uint32_t kNoCell = 0xbdbdbd;
inline constexpr uint32_t kRadioOn = 0x1565c0;
inline constexpr uint32_t kRadioOff = 0xe3e8ef;
inline constexpr uint32_t kTimed = 0x424242;
inline constexpr uint32_t kWakeup = 0x8e24aa;
inline constexpr uint32_t kStartup = 0xd84315;
inline constexpr uint32_t kRun = 0x00838f;
inline constexpr uint32_t kUnknown = 0x9e9e9e;
inline constexpr uint32_t kBox = 0xc62828;
}  // namespace colour

// The format that a file's name asks for: .png or .svg, in either case; nullopt otherwise.
std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& file);
// WIDTHxHEIGHT in pixels, within the smallest and the largest picture; UsageError otherwise.
PictureSize ParsePictureSize(std::string_view text);

// Writes the picture; std::runtime_error when the file cannot be written.
void DrawDay(const Day& day, const std::string& title, PictureSize size, PictureFormat format,
             const std::filesystem::path& file);

}  // namespace tool
