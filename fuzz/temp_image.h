// A device image in a temporary folder for the whole of a fuzzing run, with helpers to put the
// input where a reader takes it from. Removed when the run ends (a crash leaves it in TMPDIR,
// which scripts/fuzz owns).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "device/device.h"

namespace fuzz {

class TempImage {
 public:
  TempImage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrisk-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a temporary folder is made");
    dir_ = pattern;
    FUZZ_CHECK(device::Image::Create(dir_, device::DeviceTime{}), "a device image is laid out");
    image_ = device::Image::Open(dir_);
    FUZZ_CHECK(image_.has_value(), "the new image opens");
  }
  ~TempImage() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;

  const device::Image& Image() const { return *image_; }

  // The host file of a device path inside the image.
  std::filesystem::path HostFile(std::u16string_view devicePath) const {
    const auto host = image_->HostPath(devicePath);
    FUZZ_CHECK(host.has_value(), "the path is inside the image");
    return *host;
  }

  static void Write(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good(), "the input file is written");
  }

 private:
  std::filesystem::path dir_;
  std::optional<device::Image> image_;
};

}  // namespace fuzz
