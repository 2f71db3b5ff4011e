// The probe's transcript on the stand-in against the desktop's, made by the same sources under
// Wine: equal line for line but for the differences listed in differences.txt, each of which the
// stand-in answers as the phone is documented to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "differences.h"
#include "driven_image_test.h"

namespace fs = std::filesystem;

namespace {

using conformance::Difference;

// The probe's part of each listed difference: one stand-in line and the desktop's line in its place.
std::vector<Difference> ProbeDifferences(const std::string& text) {
  std::vector<Difference> differences;
  for (const Difference& listed : conformance::ParseDifferences(text)) {
    const Difference part = conformance::PartOf(listed, false);
    if (part.phone.empty() && part.desktop.empty()) continue;
    EXPECT_TRUE(part.phone.size() == 1 && part.desktop.size() == 1)
        << "differences.txt: \"" << listed.name << "\" holds more than a line of the probe's on a side";
    if (part.phone.size() == 1 && part.desktop.size() == 1) differences.push_back(part);
  }
  return differences;
}

// A transcript's lines without the CR that a desktop text stream writes before each line end.
std::vector<std::string> TranscriptLines(const std::string& text) {
  std::vector<std::string> lines = support::Lines(text);
  for (std::string& line : lines) {
    if (line.ends_with('\r')) line.pop_back();
  }
  return lines;
}

// Equal line for line, but where a listed difference stands; each listed difference must be
// seen exactly once, and must say where it is documented.
testing::AssertionResult SameButListed(const std::vector<std::string>& standIn, const std::vector<std::string>& desktop,
                                       const std::vector<Difference>& differences) {
  std::string faults;
  std::vector<int> seen(differences.size(), 0);
  for (size_t i = 0; i < std::max(standIn.size(), desktop.size()); ++i) {
    const std::string ours = i < standIn.size() ? standIn[i] : "(no line)";
    const std::string theirs = i < desktop.size() ? desktop[i] : "(no line)";
    if (ours == theirs) continue;
    bool listed = false;
    for (size_t d = 0; d < differences.size(); ++d) {
      if (differences[d].phone.front() == ours && differences[d].desktop.front() == theirs) {
        ++seen[d];
        listed = true;
      }
    }
    if (!listed) {
      faults += "line " + std::to_string(i + 1) + ":\n  stand-in: " + ours + "\n  desktop:  " + theirs + "\n";
    }
  }
  for (size_t d = 0; d < differences.size(); ++d) {
    if (seen[d] != 1) {
      faults += "the listed difference \"" + differences[d].phone.front() + "\" is seen " + std::to_string(seen[d]) +
                " times, not once\n";
    }
    if (differences[d].documented.empty()) {
      faults += "the listed difference \"" + differences[d].phone.front() + "\" names no documentation\n";
    }
  }
  if (faults.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << faults;
}

TEST(TranscriptComparison, AcceptsOnlyTheListedDocumentedDifferences) {
  const std::vector<Difference> listed = {{"class", {"class -> Dialog"}, {"class -> #32770"}, "the phone's manual"}};
  struct Case {
    const char* name;
    std::vector<std::string> standIn;
    std::vector<std::string> desktop;
    std::vector<Difference> differences;
    bool same;
  };
  const Case cases[] = {
      {"equal", {"a", "class -> Dialog"}, {"a", "class -> #32770"}, listed, true},
      {"an unlisted difference", {"a", "class -> Dialog"}, {"b", "class -> #32770"}, listed, false},
      // The stand-in must keep the phone's answer: taking the desktop's is a difference too.
      {"the stand-in answers as the desktop", {"a", "class -> #32770"}, {"a", "class -> #32770"}, listed, false},
      {"a listed line that no longer differs", {"a", "b"}, {"a", "b"}, listed, false},
      {"a line missing at the end", {"a", "class -> Dialog"}, {"a", "class -> #32770", "end"}, listed, false},
      {"a difference seen twice",
       {"class -> Dialog", "class -> Dialog"},
       {"class -> #32770", "class -> #32770"},
       listed,
       false},
      {"undocumented",
       {"class -> Dialog"},
       {"class -> #32770"},
       {{"class", {"class -> Dialog"}, {"class -> #32770"}, ""}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<bool>(SameButListed(c.standIn, c.desktop, c.differences)), c.same);
  }
}

TEST(TranscriptComparison, ReadsTheDifferencesBlockByBlock) {
  const auto differences = ProbeDifferences(
      "# a comment\nname: x\nphone: x -> 1\ndesktop: x -> 2\ndocumented: here\n\n\nphone: y -> 1\ndesktop: y -> 3\n"
      "\nname: a scenario's\nphone: log: z -> 1\ndesktop: log: z -> 2\n"
      "\nname: both\nphone: w -> 1\nphone: log: w -> 1\ndesktop: w -> 2\n");
  ASSERT_EQ(differences.size(), 3u) << "the probe's part of each block that has one";
  EXPECT_EQ(differences[0].name, "x");
  EXPECT_EQ(differences[0].phone, std::vector<std::string>{"x -> 1"});
  EXPECT_EQ(differences[0].desktop, std::vector<std::string>{"x -> 2"});
  EXPECT_EQ(differences[0].documented, "here");
  EXPECT_EQ(differences[1].desktop, std::vector<std::string>{"y -> 3"});
  EXPECT_EQ(differences[1].documented, "");
  EXPECT_EQ(differences[2].phone, std::vector<std::string>{"w -> 1"});
}

class ProbeTest : public support::DrivenImageTest {
 protected:
  static constexpr const char* kProbe = "\\Program Files\\Probe\\Probe.exe";

  // Installs the probe and its fixtures on the image, runs it with the script that answers its
  // message boxes in turn and lets its owned dialog end, and gives its transcript.
  std::vector<std::string> RunProbe() {
    const fs::path folder = HostFile(kProbe).parent_path();
    fs::create_directories(folder);
    fs::copy_file(TAMRISK_PROBE, folder / "Probe.exe");
    for (const char* fixture : {"lines.txt", "ctrlz.txt", "folder"}) {
      fs::copy(fs::path(TAMRISK_CONFORMANCE_DIR) / fixture, folder / fixture, fs::copy_options::recursive);
    }
    DeviceOk({"speed", "100"});
    DeviceOk({"run", kProbe}, "wait 1s\nanswer yes\nanswer cancel\nanswer ok\nanswer ok\nwait 1s\n");
    return TranscriptLines(support::ReadHostFile(folder / "transcript.txt"));
  }
};

// The desktop's transcript: the one scripts/conformance has just made under Wine, or else the
// one kept beside the probe from its last run there.
fs::path DesktopTranscript() {
  if (const char* made = std::getenv("TAMRISK_DESKTOP_TRANSCRIPT")) return made;
  return fs::path(TAMRISK_CONFORMANCE_DIR) / "desktop.transcript";
}

TEST_F(ProbeTest, AnswersAsTheDesktopButWhereThePhoneDiffers) {
  const std::vector<std::string> standIn = RunProbe();
  ASSERT_FALSE(standIn.empty());
  EXPECT_EQ(standIn.back(), "end");
  const std::vector<std::string> desktop = TranscriptLines(support::ReadHostFile(DesktopTranscript()));
  ASSERT_FALSE(desktop.empty()) << DesktopTranscript();
  const auto differences =
      ProbeDifferences(support::ReadHostFile(fs::path(TAMRISK_CONFORMANCE_DIR) / "differences.txt"));
  EXPECT_TRUE(SameButListed(standIn, desktop, differences));
}

}  // namespace
