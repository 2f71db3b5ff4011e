// The phone's text form of a shortcut.
#include <charconv>

#include "device.h"

namespace device {

std::u16string FormatShortcut(std::u16string_view command) {
  std::u16string text;
  for (char c : std::to_string(command.size())) text += static_cast<char16_t>(c);
  text += u'#';
  text += command;
  return text;
}

std::optional<std::u16string> ParseShortcut(std::u16string_view text) {
  const size_t hash = text.find(u'#');
  if (hash == 0 || hash == std::u16string_view::npos || hash > 9) return std::nullopt;
  size_t count = 0;
  for (char16_t c : text.substr(0, hash)) {
    if (c < u'0' || c > u'9') return std::nullopt;
    count = count * 10 + (c - u'0');
  }
  std::u16string_view command = text.substr(hash + 1);
  // A line end after the command is tolerated, as a text editor leaves one.
  while (!command.empty() && (command.back() == u'\n' || command.back() == u'\r')) command.remove_suffix(1);
  if (command.size() != count || command.empty()) return std::nullopt;
  return std::u16string(command);
}

std::optional<std::u16string> ShortcutProgram(std::u16string_view command) {
  if (command.empty()) return std::nullopt;
  if (command.front() == u'"') {
    const size_t close = command.find(u'"', 1);
    if (close == std::u16string_view::npos || close == 1) return std::nullopt;
    return std::u16string(command.substr(1, close - 1));
  }
  // A command that opens with a space has an empty first word, which names no program, as
  // empty quotes name none.
  const std::u16string_view word = command.substr(0, command.find(u' '));
  if (word.empty()) return std::nullopt;
  return std::u16string(word);
}

}  // namespace device
