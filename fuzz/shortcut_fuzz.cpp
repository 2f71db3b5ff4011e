// Shortcut files as the phone's shell and the device command read them: any bytes as a .lnk
// file, the program its command names, and that program's place in the object store.
//
// Promises: a shortcut's command is non-empty, without its line end, and formats back to a
// shortcut of itself; a program is a non-empty word or quoted start of its command; a device
// path maps into the image and never into the platform's own folder, and maps back to itself;
// the Startup folder reader answers for a file what the parser answers for its text.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "device/device.h"
#include "startup.h"
#include "temp_image.h"

namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kShortcutName = u"\\fuzz.lnk";

// The harness's image, with a shortcut file in its Startup folder.
class FuzzDevice {
 public:
  FuzzDevice() : shortcut_(image_.HostFile(std::u16string(device::kStartupFolder) + std::u16string(kShortcutName))) {}

  const device::Image& Image() const { return image_.Image(); }

  void WriteShortcut(std::string_view bytes) const { fuzz::TempImage::Write(shortcut_, bytes); }

 private:
  fuzz::TempImage image_;
  fs::path shortcut_;
};

bool EndsALine(char16_t c) { return c == u'\r' || c == u'\n'; }

void CheckProgram(std::u16string_view command) {
  const auto program = device::ShortcutProgram(command);
  if (!program) return;
  FUZZ_CHECK(!program->empty(), "a program has a name");
  if (command.front() == u'"') {
    FUZZ_CHECK(command.substr(1).starts_with(*program) && command.size() > program->size() + 1 &&
                   command[program->size() + 1] == u'"' && program->find(u'"') == std::u16string::npos,
               "a quoted program is what the quotes hold");
  } else {
    FUZZ_CHECK(command.starts_with(*program) && program->find(u' ') == std::u16string::npos &&
                   (command.size() == program->size() || command[program->size()] == u' '),
               "a program is the command's first word");
  }
}

// Whether path lies inside root, lexically, component by component.
bool Inside(const fs::path& path, const fs::path& root) {
  const fs::path normal = path.lexically_normal();
  auto p = normal.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last component of a root with a trailing separator
    if (p == normal.end() || *p != *r) return false;
  }
  return true;
}

void CheckHostPath(const device::Image& image, std::u16string_view devicePath) {
  const auto host = image.HostPath(devicePath);
  if (!host) return;
  FUZZ_CHECK(Inside(*host, image.Root()), "a device path maps inside the image");
  // Inside the root, the path relative to it has a first component, and it is no "..".
  const fs::path relative = host->lexically_normal().lexically_relative(image.Root());
  FUZZ_CHECK(*relative.begin() != fs::path(device::kStateFolder), "no device path reaches the platform's own folder");
  const auto back = image.DevicePath(*host);
  FUZZ_CHECK(back.has_value(), "a mapped path has a device path");
  FUZZ_CHECK(image.HostPath(*back) == host, "the device path of a mapped path maps to it again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDevice device;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = device::ToUtf16(bytes);

  const auto command = device::ParseShortcut(text);
  if (command) {
    FUZZ_CHECK(!command->empty(), "a shortcut has a command");
    FUZZ_CHECK(!EndsALine(command->back()), "a command's line end is not part of it");
    FUZZ_CHECK(device::ParseShortcut(device::FormatShortcut(*command)) == command,
               "a command formats to a shortcut of itself");
    CheckProgram(*command);
    if (const auto program = device::ShortcutProgram(*command)) CheckHostPath(device.Image(), *program);
  }
  // The text as a command and as a device path on its own, so that neither needs a count.
  CheckProgram(text);
  CheckHostPath(device.Image(), text);

  device.WriteShortcut(bytes);
  const auto shortcuts = tool::ReadStartupFolder(device.Image());
  FUZZ_CHECK(shortcuts.size() == 1 && shortcuts.front().fileName == "fuzz.lnk",
             "the Startup folder holds the one shortcut");
  FUZZ_CHECK(shortcuts.front().command == command, "the folder's reader reads the file as the parser reads it");
  return 0;
}
