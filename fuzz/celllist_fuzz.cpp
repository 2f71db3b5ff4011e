// The cell list as the switcher reads it: any bytes in cells.cfg. The first four bytes of an
// input are the serving cell (little-endian), the rest is the file; a shorter input is all file,
// with the serving cell 12345.
//
// Promises: every visited entry is a non-empty read of at most 35 units with its line end
// trimmed; the entries are those of the file's text, after a UTF-8 byte-order mark and up to a
// Ctrl-Z, with each CR LF read as LF, cut as a 36-unit buffer reads it; an entry's number is its
// leading decimal after spaces and tabs, where that fits a 32-bit long (beyond, the runtime
// documents no value); the switcher calls the cell listed exactly when an entry's number equals
// the cell.
// A file that starts with a UTF-16 byte-order mark is not read, and lists nothing.
#include <stdlib.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "celllist.h"
#include "cellquery.h"
#include "check.h"
#include "device/device.h"
#include "switcher.h"
#include "temp_image.h"

namespace {

namespace fs = std::filesystem;

constexpr WCHAR kListPath[] = u"\\Program Files\\Tamrisk\\cells.cfg";
constexpr LONG kDefaultCell = 12345;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';
// Each run logs two opens of the list; the log is emptied this often so that it stays small.
constexpr unsigned kRunsPerLog = 1000;

// The harness's image, with this process attached to it as the switcher.
class FuzzDevice {
 public:
  FuzzDevice() : list_(image_.HostFile(kListPath)) {
    device::Program::AttachTo(image_.Image(), u"\\Program Files\\Tamrisk\\Tamrisk.exe");
  }

  void WriteList(std::string_view bytes) const { fuzz::TempImage::Write(list_, bytes); }

  void EmptyLogNowAndThen() {
    if (++runs_ % kRunsPerLog != 0) return;
    std::error_code ignored;
    fs::resize_file(image_.Image().LogPath(), 0, ignored);
  }

 private:
  fuzz::TempImage image_;
  fs::path list_;
  unsigned runs_ = 0;
};

struct Visit {
  LONG cell = 0;
  bool matched = false;
  std::vector<std::u16string> entries;
};

// The text that a text-mode stream reads from the file: up to its first Ctrl-Z, each CR that a
// LF follows dropped.
std::u16string TextModeText(std::string_view bytes) {
  const std::u16string units = device::ToUtf16(bytes.substr(0, bytes.find(kCtrlZ)));
  std::u16string text;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') continue;
    text += units[i];
  }
  return text;
}

// The entries that the list's text gives when read as the reader reads it: reads of at most 35
// units that end after a line end, each up to its first NUL, without its trailing line end, and
// left out when that leaves nothing.
std::vector<std::u16string> ExpectedEntries(std::string_view bytes) {
  constexpr size_t kUnitsPerRead = 35;
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  const std::u16string text = TextModeText(bytes);
  std::vector<std::u16string> entries;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.size(), start + kUnitsPerRead);
    const size_t lineEnd = text.find(u'\n', start);
    if (lineEnd != std::u16string::npos && lineEnd < end) end = lineEnd + 1;
    std::u16string entry = text.substr(start, end - start);
    entry.resize(std::min(entry.size(), entry.find(u'\0')));
    while (!entry.empty() && (entry.back() == u'\n' || entry.back() == u'\r')) entry.pop_back();
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = end;
  }
  return entries;
}

// The number that the phone's runtime reads at the front of an entry, by comparing digit
// strings rather than by arithmetic: spaces and tabs, a sign, digits up to the first other unit;
// nothing for a number beyond a 32-bit long, whose value the runtime does not document.
std::optional<int64_t> ExpectedNumber(std::u16string_view entry) {
  const size_t start = entry.find_first_not_of(u" \t");
  if (start == std::u16string_view::npos) return 0;
  entry.remove_prefix(start);
  const bool negative = entry.front() == u'-';
  if (negative || entry.front() == u'+') entry.remove_prefix(1);
  std::string digits;
  for (const char16_t c : entry) {
    if (c < u'0' || c > u'9') break;
    if (digits.empty() && c == u'0') continue;
    digits += static_cast<char>(c);
  }
  const std::string limit = negative ? "2147483648" : "2147483647";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return std::nullopt;
  const int64_t magnitude = digits.empty() ? 0 : std::stoll(digits);
  return negative ? -magnitude : magnitude;
}

void CheckEntry(LPCWSTR pszEntry, LPVOID pvContext) {
  auto& visit = *static_cast<Visit*>(pvContext);
  const std::u16string_view entry(pszEntry);
  FUZZ_CHECK(!entry.empty(), "no empty entry is visited");
  FUZZ_CHECK(entry.size() <= 35, "an entry is one read of a 36-unit buffer");
  FUZZ_CHECK(entry.back() != u'\r' && entry.back() != u'\n', "an entry's line end is trimmed");
  const long number = cecrt::_wtol(pszEntry);
  const std::optional<int64_t> expected = ExpectedNumber(entry);
  FUZZ_CHECK(!expected || number == *expected, "an entry's number is its leading decimal");
  if (static_cast<LONG>(number) == visit.cell) visit.matched = true;
  visit.entries.emplace_back(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDevice device;
  LONG cell = kDefaultCell;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= sizeof cell) {
    uint32_t raw = 0;
    for (size_t i = 0; i < sizeof raw; ++i) raw |= static_cast<uint32_t>(data[i]) << (8 * i);
    std::memcpy(&cell, &raw, sizeof cell);
    bytes.remove_prefix(sizeof cell);
  }
  device.WriteList(bytes);

  g_lCellId = cell;
  const bool listed = IsCellListed(kListPath) != FALSE;
  Visit visit{cell, false, {}};
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    FUZZ_CHECK(!ReadCellEntries(kListPath, CheckEntry, &visit), "a list in UTF-16 is not read");
    FUZZ_CHECK(GetLastError() == ERROR_INVALID_DATA, "a list in UTF-16 is no missing list");
    FUZZ_CHECK(!listed && visit.entries.empty(), "a list in UTF-16 lists nothing");
  } else {
    FUZZ_CHECK(ReadCellEntries(kListPath, CheckEntry, &visit), "a list that exists is read");
    FUZZ_CHECK(visit.entries == ExpectedEntries(bytes), "the entries are the file's text as a buffer reads it");
    FUZZ_CHECK(listed == visit.matched, "the switcher matches exactly the entries that equal the cell");
  }

  device.EmptyLogNowAndThen();
  return 0;
}
