// coredll: wide streams over UTF-8 files of the object store, read in the pieces that a fixed
// buffer takes.
#include <gtest/gtest.h>

#include <windows.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "attached_program_test.h"
#include "read_back.h"

namespace {

using namespace std::string_literals;

constexpr std::u16string_view kListPath = u"\\Program Files\\Tamrisk\\cells.cfg";
constexpr int kLineBuffer = 36;  // the switcher's: 35 characters and the terminator

class Streams : public devicetest::AttachedProgramTest {
 protected:
  // Every piece that fgetws gives through a buffer of the given size, until the end.
  std::vector<std::u16string> ReadPieces(std::u16string_view path, int count = kLineBuffer) {
    std::vector<std::u16string> pieces;
    CEFILE* stream = cecrt::_wfopen(std::u16string(path).c_str(), u"r");
    EXPECT_NE(stream, nullptr);
    if (!stream) return pieces;
    std::vector<WCHAR> buffer(static_cast<size_t>(count));
    while (WCHAR* piece = cecrt::fgetws(buffer.data(), count, stream)) {
      EXPECT_EQ(piece, buffer.data());
      pieces.emplace_back(piece);
    }
    EXPECT_EQ(cecrt::fclose(stream), 0);
    return pieces;
  }

  // Writes the texts through one stream opened with the mode; the answer of fclose.
  int WriteThrough(const WCHAR* mode, const std::vector<std::u16string>& texts) {
    CEFILE* stream = cecrt::_wfopen(kListPath.data(), mode);
    EXPECT_NE(stream, nullptr);
    if (!stream) return -2;
    for (const auto& text : texts) EXPECT_EQ(cecrt::fputws(text.c_str(), stream), 0);
    return cecrt::fclose(stream);
  }
};

TEST_F(Streams, LinesArriveInPiecesOfTheBuffer) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> pieces;
  };
  const std::u16string digits35(35, u'7');
  const Case cases[] = {
      {"a short line", "12345\n", {u"12345\n"}},
      {"40 characters", std::string(40, '7') + "\n", {digits35, u"77777\n"}},
      {"35 characters: the line end comes alone", std::string(35, '7') + "\n", {digits35, u"\n"}},
      // Text mode reads CR LF as the one line end LF, so the pair takes one place of the buffer.
      {"34 characters and CRLF", std::string(34, '7') + "\r\n", {std::u16string(34, u'7') + u"\n"}},
      {"35 characters and CRLF", std::string(35, '7') + "\r\n", {digits35, u"\n"}},
      {"CRLF", "1\r\n2\r\n", {u"1\n", u"2\n"}},
      {"a CR without a LF stays", "1\r2\r", {u"1\r2\r"}},
      {"CR CR LF", "1\r\r\n", {u"1\r\n"}},
      {"no line end at the end", "1\n2", {u"1\n", u"2"}},
      {"blank lines", "\n\n", {u"\n", u"\n"}},
      {"an empty file", "", {}},
      {"UTF-8 text", "Сота\n", {u"Сота\n"}},
      {"invalid UTF-8",
       "1\xFF"
       "2\xE2\x82\n",
       {u"1\uFFFD2\uFFFD\n"}},
      {"a truncated sequence at the end", "1\xE2\x82", {u"1\uFFFD"}},
      // A desktop editor's UTF-8 byte-order mark is the encoding's, not the text's.
      {"a byte-order mark at the start",
       "\xEF\xBB\xBF"
       "12\n",
       {u"12\n"}},
      {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
      // Further on, the same bytes are a character of the text.
      {"U+FEFF after the start",
       "1\n\xEF\xBB\xBF"
       "2\n",
       {u"1\n", u"\uFEFF2\n"}},
      {"half a mark",
       "\xEF\xBB"
       "1\n",
       {u"\uFFFD1\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(kListPath, c.bytes);
    EXPECT_EQ(ReadPieces(kListPath), c.pieces);
  }
}

// Binary mode reads the wide characters as they stand, two bytes each, low byte first: no
// pair is taken for a line end, and no Ctrl-Z ends the reading.
TEST_F(Streams, BinaryModeReadsUnitsAsTheyStand) {
  WriteHostFile(kListPath,
                "1\0\r\0\n\0"
                "\x1A\0\x16\x04\n\0"
                "7"s);
  CEFILE* stream = cecrt::_wfopen(kListPath.data(), u"rb");
  ASSERT_NE(stream, nullptr);
  WCHAR buffer[kLineBuffer];
  ASSERT_NE(cecrt::fgetws(buffer, kLineBuffer, stream), nullptr);
  EXPECT_EQ(std::u16string_view(buffer), u"1\r\n");
  ASSERT_NE(cecrt::fgetws(buffer, kLineBuffer, stream), nullptr);
  EXPECT_EQ(std::u16string_view(buffer), u"\x1AЖ\n");
  EXPECT_EQ(cecrt::fgetws(buffer, kLineBuffer, stream), nullptr) << "a last odd byte is no unit";
  EXPECT_EQ(cecrt::fclose(stream), 0);
}

// In text mode a Ctrl-Z ends the reading, and every read after it meets it again.
TEST_F(Streams, CtrlZEndsATextModeRead) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> pieces;
  };
  const Case cases[] = {
      {"within a line", "12\r\n3\x1A" "4\r\n56\n", {u"12\n", u"3"}},
      {"at the start", "\x1A" "12\n", {}},
      {"at the end", "12\n\x1A", {u"12\n"}},
      {"between CR and LF", "1\r\x1A\n", {u"1\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(kListPath, c.bytes);
    EXPECT_EQ(ReadPieces(kListPath), c.pieces);
  }
}

// NUL is a unit like any other: it is stored in the buffer, and the reading goes on past it.
TEST_F(Streams, NulBytesAreReadAsNulUnits) {
  WriteHostFile(kListPath,
                "1\0"
                "2\n3"s);
  CEFILE* stream = cecrt::_wfopen(kListPath.data(), u"r");
  ASSERT_NE(stream, nullptr);
  WCHAR buffer[kLineBuffer];
  ASSERT_NE(cecrt::fgetws(buffer, kLineBuffer, stream), nullptr);
  EXPECT_EQ(std::u16string_view(buffer, 5),
            u"1\0"
            "2\n\0"s);
  ASSERT_NE(cecrt::fgetws(buffer, kLineBuffer, stream), nullptr);
  EXPECT_EQ(std::u16string_view(buffer), u"3");
  EXPECT_EQ(cecrt::fgetws(buffer, kLineBuffer, stream), nullptr);
  EXPECT_EQ(cecrt::fclose(stream), 0);
}

TEST_F(Streams, ACharacterBeyondTheBasicPlaneIsASurrogatePair) {
  const std::u16string face = u"\U0001F600";
  WriteHostFile(kListPath, "\xF0\x9F\x98\x80\n" + std::string(34, 'a') + "\xF0\x9F\x98\x80\n");
  // The second pair falls on the buffer's last unit: its halves come in two pieces.
  EXPECT_EQ(ReadPieces(kListPath),
            (std::vector<std::u16string>{face + u"\n", std::u16string(34, u'a') + face.substr(0, 1),
                                         face.substr(1) + u"\n"}));
}

// Some megabytes without a line end, in characters of two, three and four bytes, so that
// sequences straddle every refill of the stream's buffer.
TEST_F(Streams, AVeryLongLineArrivesWhole) {
  std::string bytes;
  std::u16string expected;
  for (int i = 0; i < 300'000; ++i) {
    bytes += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    expected += u"a\u00E9\u20AC\U0001F600";
  }
  WriteHostFile(kListPath, bytes + "\n");
  expected += u"\n";
  const auto pieces = ReadPieces(kListPath);
  std::u16string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 < pieces.size()) {
      ASSERT_EQ(pieces[i].size(), 35u) << "piece " << i;
    }
    joined += pieces[i];
  }
  EXPECT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected) << "the text differs from what was written";
}

// Text mode writes each line end as CR LF, as the phone's runtime documents; binary mode writes
// the wide characters as they stand.
TEST_F(Streams, WrittenTextReachesTheFileAsUtf8) {
  struct Case {
    const WCHAR* mode;
    std::vector<std::u16string> texts;
    std::string bytes;
  };
  const Case cases[] = {
      {u"w", {u"12345\n", u"Сота \U0001F600\n"}, "12345\r\nСота \xF0\x9F\x98\x80\r\n"},
      {u"wt", {u"1\n2"}, "1\r\n2"},
      // A CR that the text holds is written too: a CR LF in the text becomes CR CR LF.
      {u"w", {u"1\r\n"}, "1\r\r\n"},
      // Binary mode writes each wide character as its two bytes, low byte first.
      {u"wb", {u"1\n", u"Ж\r\n"}, "1\0\n\0\x16\x04\r\0\n\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(device::Quote(std::u16string_view(c.mode)));
    EXPECT_EQ(WriteThrough(c.mode, c.texts), 0);
    EXPECT_EQ(ReadHostFile(kListPath), c.bytes);
  }
  EXPECT_EQ(WriteThrough(u"w", {u"1\n"}), 0);
  EXPECT_EQ(ReadHostFile(kListPath), "1\r\n") << "w replaces the file";
  EXPECT_EQ(WriteThrough(u"a", {u"2\n"}), 0);
  EXPECT_EQ(ReadHostFile(kListPath), "1\r\n2\r\n") << "a appends";
}

// What a stream of text mode writes, it reads back as it was given.
TEST_F(Streams, TextModeReadsBackWhatItWrote) {
  EXPECT_EQ(WriteThrough(u"w", {u"12345\n", u"-7\n"}), 0);
  EXPECT_EQ(ReadPieces(kListPath), (std::vector<std::u16string>{u"12345\n", u"-7\n"}));
}

// Writes larger than the stream's buffer, between small ones, keep their order.
TEST_F(Streams, LargeWritesKeepTheirOrder) {
  const std::vector<std::u16string> texts = {std::u16string(60'000, u'a'), std::u16string(70'000, u'b'), u"c",
                                             std::u16string(65'536, u'd'), u"e"};
  EXPECT_EQ(WriteThrough(u"w", texts), 0);
  std::string expected;
  for (const auto& text : texts) expected += device::ToUtf8(text);
  const auto written = ReadHostFile(kListPath);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(*written == expected) << "the file differs from what was written";
}

// A failure that shows only when the buffered text reaches the file is still reported: here
// the host's limit on a file's size, far below the text, which the stream's buffer holds until
// the close.
TEST_F(Streams, FcloseReportsAFailedWrite) {
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limit = previous;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int closed = WriteThrough(u"w", {std::u16string(10'000, u'1')});
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, ignored);
  EXPECT_NE(closed, 0);
}

// A file that is there and cannot be read is not a missing one: the last error tells them apart.
TEST_F(Streams, WhyAFileCannotBeOpened) {
  const std::filesystem::path outside = Image().Root().parent_path() / (Image().Root().filename().string() + "-out");
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "list") << "12\n";
  std::filesystem::create_directories(Host(u"\\Folder"));
  ASSERT_EQ(::mkfifo(Host(u"\\Folder\\fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(outside / "list", Host(u"\\Folder\\out"));
  std::filesystem::create_symlink(outside, Host(u"\\Outside"));
  WriteHostFile(u"\\Folder\\utf16le",
                "\xFF\xFE"
                "1\0\n\0"s);
  WriteHostFile(u"\\Folder\\utf16be",
                "\xFE\xFF"
                "\0"
                "1\0\n"s);
  struct Case {
    std::u16string_view path;
    DWORD error;
  };
  const Case cases[] = {
      {u"\\Folder\\missing", ERROR_FILE_NOT_FOUND}, {u"\\Missing\\cells.cfg", ERROR_PATH_NOT_FOUND},
      {u"\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND},  // refused: outside the image
      {u"\\Folder", ERROR_ACCESS_DENIED},            // a folder is no file
      {u"\\Folder\\fifo", ERROR_ACCESS_DENIED},      // refused, not waited on
      {u"\\Folder\\out", ERROR_ACCESS_DENIED},       // a link that leads out of the image
      {u"\\Outside\\list", ERROR_ACCESS_DENIED},     // a folder link that does
      {u"\\Folder\\utf16le", ERROR_INVALID_DATA},    // text these streams do not read
      {u"\\Folder\\utf16be", ERROR_INVALID_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::Quote(c.path));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(cecrt::_wfopen(std::u16string(c.path).c_str(), u"r"), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(Logged({"_wfopen " + device::LogQuote(c.path) + " \"r\" -> none"}));
  }
  // Nothing is written through a link that leads out, nor created beyond one.
  for (const std::u16string_view path : {u"\\Folder\\out", u"\\Outside\\list", u"\\Outside\\new"}) {
    SCOPED_TRACE(device::Quote(path));
    EXPECT_EQ(cecrt::_wfopen(std::u16string(path).c_str(), u"w"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(support::ReadHostFile(outside / "list"), "12\n");
  EXPECT_FALSE(std::filesystem::exists(outside / "new"));
  std::filesystem::remove_all(outside);
}

// A link that stays inside the image is followed, to a file or through a folder.
TEST_F(Streams, LinksInsideTheImageAreFollowed) {
  WriteHostFile(kListPath, "12\n");
  std::filesystem::create_symlink("cells.cfg", Host(u"\\Program Files\\Tamrisk\\linked.cfg"));
  std::filesystem::create_symlink("Program Files/Tamrisk", Host(u"\\Short"));
  std::filesystem::create_symlink("../../Short/cells.cfg", Host(u"\\Program Files\\Tamrisk\\around.cfg"));
  for (const std::u16string_view path :
       {u"\\Program Files\\Tamrisk\\linked.cfg", u"\\Short\\cells.cfg", u"\\Program Files\\Tamrisk\\around.cfg"}) {
    SCOPED_TRACE(device::Quote(path));
    EXPECT_EQ(ReadPieces(path), std::vector<std::u16string>{u"12\n"});
  }
}

TEST_F(Streams, FcloseRefusesWhatIsNoOpenStream) {
  CEFILE* stream = cecrt::_wfopen(kListPath.data(), u"w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(cecrt::fclose(stream), 0);
  EXPECT_NE(cecrt::fclose(stream), 0) << "closed already";
  EXPECT_NE(cecrt::fclose(nullptr), 0);
}

TEST_F(Streams, AStreamOnlyGoesTheWayItWasOpened) {
  WriteHostFile(kListPath, "1\n");
  CEFILE* reader = cecrt::_wfopen(kListPath.data(), u"r");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(cecrt::fputws(u"2\n", reader), CE_WEOF);
  WCHAR buffer[kLineBuffer];
  EXPECT_EQ(cecrt::fgetws(buffer, 1, reader), nullptr) << "no room for a unit and the terminator";
  ASSERT_NE(cecrt::fgetws(buffer, kLineBuffer, reader), nullptr) << "the refused write stops no read";
  EXPECT_EQ(std::u16string_view(buffer), u"1\n");
  EXPECT_NE(cecrt::fclose(reader), 0) << "the refused write is the stream's error";

  CEFILE* writer = cecrt::_wfopen(kListPath.data(), u"a");
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(cecrt::fgetws(buffer, kLineBuffer, writer), nullptr);
  EXPECT_EQ(cecrt::fclose(writer), 0);
  EXPECT_EQ(ReadHostFile(kListPath), "1\n");
}

TEST_F(Streams, OpenModes) {
  struct Case {
    const WCHAR* mode;
    bool accepted;
    const char* after;  // the file, which held "1" CR LF, once the stream is closed
  };
  const Case cases[] = {
      {u"r", true, "1\r\n"},    {u"rt", true, "1\r\n"},  {u"rb", true, "1\r\n"},  {u"w", true, ""},
      {u"wt", true, ""},         {u"a", true, "1\r\n"},   {u"r+", true, "1\r\n"},  {u"rb+", true, "1\r\n"},
      {u"r+t", true, "1\r\n"}, {u"w+", true, ""},        {u"wb+", true, ""},       {u"a+", true, "1\r\n"},
      {u"a+b", true, "1\r\n"},
      {u"rc", true, "1\r\n"},  // the commit letters concern a flush, which the runtime does not offer
      {u"wn", true, ""},
      {u"", false, "1\r\n"},   {u"x", false, "1\r\n"},  {u"+r", false, "1\r\n"},
      // What the runtime does not document is refused.
      {u"rw", false, "1\r\n"}, {u"r++", false, "1\r\n"}, {u"rtb", false, "1\r\n"}, {u"rcn", false, "1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::Quote(std::u16string_view(c.mode)));
    WriteHostFile(kListPath, "1\r\n");
    CEFILE* stream = cecrt::_wfopen(kListPath.data(), c.mode);
    EXPECT_EQ(stream != nullptr, c.accepted);
    if (stream) {
      EXPECT_EQ(cecrt::fclose(stream), 0);
    }
    EXPECT_EQ(ReadHostFile(kListPath), c.after);
  }
  EXPECT_EQ(cecrt::_wfopen(kListPath.data(), nullptr), nullptr);
  EXPECT_EQ(cecrt::_wfopen(u"\\Program Files\\Tamrisk\\missing.cfg", u"r+"), nullptr) << "r+ needs the file";
}

// An update stream reads to the end and then writes there; "a+" reads from the start and
// writes at the end, wherever its reading stands.
TEST_F(Streams, UpdateModesReadAndWriteOneStream) {
  struct Case {
    const WCHAR* mode;
    int reads;  // pieces read before the write
    std::vector<std::u16string> pieces;
    std::string after;
  };
  const Case cases[] = {
      {u"r+", 3, {u"ab\n", u"cd\n"}, "ab\r\ncd\r\nxy\r\n"},
      // A write where the reading stands: after the first line, over the second.
      {u"r+", 1, {u"ab\n"}, "ab\r\nxy\r\n"},
      {u"w+", 1, {}, "xy\r\n"},
      {u"a+", 1, {u"ab\n"}, "ab\r\ncd\r\nxy\r\n"},
      {u"r+b", 1, {u"\u6261\u0a0d\u6463\u0a0d"}, "ab\r\ncd\r\nx\0y\0\n\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::Quote(std::u16string_view(c.mode)) + " after " + std::to_string(c.reads) + " reads");
    WriteHostFile(kListPath, "ab\r\ncd\r\n");
    CEFILE* stream = cecrt::_wfopen(kListPath.data(), c.mode);
    ASSERT_NE(stream, nullptr);
    std::vector<std::u16string> pieces;
    WCHAR buffer[kLineBuffer];
    for (int i = 0; i < c.reads; ++i) {
      if (cecrt::fgetws(buffer, kLineBuffer, stream)) pieces.emplace_back(buffer);
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(cecrt::fputws(u"xy\n", stream), 0);
    EXPECT_EQ(cecrt::fclose(stream), 0);
    EXPECT_EQ(ReadHostFile(kListPath), c.after);
  }
}

// A text-mode stream opened for reading and writing takes a Ctrl-Z off the file's end, where
// appending would otherwise write behind it; others leave the file as it is.
TEST_F(Streams, UpdatingInTextModeTakesAFinalCtrlZ) {
  struct Case {
    const WCHAR* mode;
    std::string after;
  };
  const Case cases[] = {
      {u"a+", "12\r\n3\r\n"}, {u"r+", "12\r\n"},  // "r+" writes nothing here
      {u"a", "12\r\n\x1A" "3\r\n"}, {u"r", "12\r\n\x1A"}, {u"a+b", "12\r\n\x1A" "3\0\n\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(device::Quote(std::u16string_view(c.mode)));
    WriteHostFile(kListPath, "12\r\n\x1A");
    CEFILE* stream = cecrt::_wfopen(kListPath.data(), c.mode);
    ASSERT_NE(stream, nullptr);
    if (c.mode[0] == u'a') {
      EXPECT_EQ(cecrt::fputws(u"3\n", stream), 0);
    }
    EXPECT_EQ(cecrt::fclose(stream), 0);
    EXPECT_EQ(ReadHostFile(kListPath), c.after);
  }
}

TEST_F(Streams, WhatCannotBeOpenedIsNone) {
  const std::u16string_view cases[] = {
      u"\\Program Files\\Tamrisk\\missing.cfg", u"\\Missing Folder\\cells.cfg",
      u"\\..\\etc\\passwd",  // refused: outside the image
      u"cells.cfg",          // refused: relative
  };
  for (const auto path : cases) {
    SCOPED_TRACE(device::Quote(path));
    EXPECT_EQ(cecrt::_wfopen(std::u16string(path).c_str(), u"r"), nullptr);
    EXPECT_TRUE(Logged({"_wfopen " + device::LogQuote(path) + " \"r\" -> none"}));
  }
  EXPECT_EQ(cecrt::_wfopen(nullptr, u"r"), nullptr);
  EXPECT_TRUE(Logged({"_wfopen none \"r\" -> none"}));
  // Writing is refused the same way, and creates nothing beside the image.
  const std::string outside = Image().Root().filename().string() + "-outside";
  EXPECT_EQ(cecrt::_wfopen((u"\\..\\" + device::ToUtf16(outside)).c_str(), u"w"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(Image().Root().parent_path() / outside));
}

TEST_F(Streams, OpeningIsLogged) {
  WriteHostFile(kListPath, "1\n");
  CEFILE* stream = cecrt::_wfopen(kListPath.data(), u"r");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(cecrt::fclose(stream), 0);
  EXPECT_TRUE(Logged({"_wfopen \"\\Program Files\\Tamrisk\\cells.cfg\" \"r\" -> ok"}));
}

}  // namespace
