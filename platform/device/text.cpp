// Text where the phone's UTF-16 meets the host's UTF-8, and the quoted form of the log.
#include "device.h"

namespace device {
namespace {

// Both decoders return this for ill-formed input instead of failing, so a conversion always yields
// text, but such input does not survive a round trip.
constexpr char32_t kReplacement = 0xFFFD;

// Expects a Unicode scalar value, which DecodeUtf16 guarantees, and so checks neither for
// surrogates nor for an upper limit. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The 20 bits left after the subtraction are split between two surrogates: U+1F600 leaves
    // 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// The longest ill-formed prefix gives one U+FFFD, as the Unicode standard recommends.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  // The caller ensures that i is within the text. Every path moves i forward by at least one byte,
  // which is what ends the callers' loops.
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t c = 0;
  // These bounds apply to the second byte alone. Raising the lower one after E0 or F0 refuses
  // overlong forms, and lowering the upper one after F4 refuses values above U+10FFFF.
  char32_t lower = 0x80;
  char32_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 1; k < length; ++k, ++j) {
    if (j >= text.size()) {
      i = j;
      return kReplacement;
    }
    const auto byte = static_cast<unsigned char>(text[j]);
    const char32_t low = k == 1 ? lower : 0x80;
    const char32_t high = k == 1 ? upper : 0xBF;
    if (!IsContinuation(byte) || byte < low || byte > high) {
      // The offending byte is not consumed, since it may start a character itself: E2 41 decodes
      // to U+FFFD and then "A".
      i = j;
      return kReplacement;
    }
    c = (c << 6) | (byte & 0x3F);
  }
  i = j;
  return c;
}

char32_t DecodeUtf16(std::u16string_view text, size_t& i) {
  const char32_t unit = text[i++];
  // A high surrogate without a low one after it consumes only itself, so the unit that follows is
  // still decoded in its own right.
  if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
  }
  return unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit;
}

namespace {

// In the blocks where capitals and small letters alternate, whether the capital comes first.
bool PairedCapital(char32_t c, char32_t first, char32_t last, bool capitalEven) {
  return c >= first && c <= last && (c % 2 == 0) == capitalEven;
}

}  // namespace

char32_t LowerCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;  // À to Þ, but for the sign ×
  if (c == 0x178) return 0xFF;                                 // Ÿ
  // The parity of capitals changes between ranges: U+0100 becomes U+0101, but U+0139 becomes
  // U+013A. The gap at U+0130 and U+0131 leaves the dotted capital and the dotless small i
  // unchanged, as they are not a pair.
  if (PairedCapital(c, 0x100, 0x12F, true) || PairedCapital(c, 0x132, 0x137, true) ||
      PairedCapital(c, 0x139, 0x148, false) || PairedCapital(c, 0x14A, 0x177, true) ||
      PairedCapital(c, 0x179, 0x17E, false)) {
    return c + 1;
  }
  if (c == 0x386) return 0x3AC;                       // Ά
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;      // Έ Ή Ί
  if (c == 0x38C) return 0x3CC;                       // Ό
  if (c == 0x38E || c == 0x38F) return c + 0x3F;      // Ύ Ώ
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;      // Ѐ to Џ
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;      // А to Я
  if (PairedCapital(c, 0x460, 0x481, true) || PairedCapital(c, 0x48A, 0x4BF, true)) return c + 1;
  return c;
}

// Compares decoded characters, each side with its own index, because an ill-formed sequence equals
// any other and also an encoded U+FFFD, whatever their byte lengths.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (LowerCase(DecodeUtf8(a, i)) != LowerCase(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    AppendUtf8(out, DecodeUtf16(text, i));
  }
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes, four
  // bytes giving two units at most.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    AppendUtf16(out, DecodeUtf8(text, i));
  }
  return out;
}

namespace {

// Working byte by byte is sound in UTF-8, where the bytes of a multibyte character are all 0x80 or
// above and cannot match a quote, backslash or newline.
std::string Quoted(std::string_view utf8, bool escapeBackslash) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || (c == '\\' && escapeBackslash)) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string Quote(std::string_view utf8) { return Quoted(utf8, true); }

std::string Quote(std::u16string_view text) { return Quote(ToUtf8(text)); }

// Backslashes stay single here, so Unquote does not reverse this form: it refuses "\Temp", as T is
// no escape it knows.
std::string LogQuote(std::u16string_view text) { return Quoted(ToUtf8(text), false); }

std::string LogQuote(std::string_view utf8) { return Quoted(utf8, false); }

// On success the quoted part is removed from the front of text and the remainder is left for the
// caller; on failure text is unchanged.
std::optional<std::string> Unquote(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      if (++i == text.size()) return std::nullopt;
      const char escaped = text[i];
      if (escaped == 'n') {
        out += '\n';
      } else if (escaped == '"' || escaped == '\\') {
        out += escaped;
      } else {
        return std::nullopt;
      }
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

}  // namespace device
