// Registered messages and top-level windows across programs: the WIDCOMM stack's tray, a program
// of its own, found by its window's class and driven by the stack's registered messages.
#include <gtest/gtest.h>

#include <spawn.h>
#include <unistd.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "attached_program_test.h"
#include "coredll/windows/controls.h"
#include "device/kernel/console.h"
#include "device/log.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class Widcomm : public devicetest::AttachedProgramTest {
 protected:
  void SetUp() override {
    AttachedProgramTest::SetUp();
    std::filesystem::copy_file(TAMRISK_TRAY_PROGRAM, Host(u"\\Windows\\WidcommTray.exe"));
    Image().Update([](device::State& s) { s.stack = device::Stack::Widcomm; });
    StartTray();
  }
  void TearDown() override {
    Image().ConsoleOf()->EndPrograms();
    AttachedProgramTest::TearDown();
  }

  // The tray runs as the device runs it: a program of the image, with no user.
  void StartTray() {
    const std::string program = Host(u"\\Windows\\WidcommTray.exe").string();
    std::vector<std::string> environment{"DEVICE_USER=none"};
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t tray = 0;
    ASSERT_EQ(::posix_spawn(&tray, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // A patience that a loaded machine starting a sanitized program never runs out of.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!Tray() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_NE(Tray(), nullptr) << "the tray's window came up";
  }
  static HWND Tray() { return FindWindowW(u"WCE_BTTRAY", nullptr); }
  // What the tray's program logged of the radio.
  std::vector<std::string> TrayRadioLines() const {
    std::ifstream in(Image().LogPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      const auto logged = device::ParseLogLine(line);
      if (logged && logged->process.program == "WidcommTray.exe" && logged->text.starts_with("radio ")) {
        lines.emplace_back(logged->text);
      }
    }
    return lines;
  }
  static LRESULT Send(HWND tray, const WCHAR* message) {
    return SendMessageW(tray, RegisterWindowMessageW(message), 0, 0);
  }
};

TEST_F(Widcomm, RegisteredMessagesHaveStableNumbers) {
  const UINT status = RegisterWindowMessageW(u"WIDCOMM_WM_GETSTACKSTATUS");
  EXPECT_GE(status, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(u"WIDCOMM_WM_GETSTACKSTATUS"), status);
  EXPECT_EQ(RegisterWindowMessageW(u"widcomm_wm_getStackStatus"), status) << "a name in any case";
  const UINT on = RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_ON");
  EXPECT_GE(on, 0xC000u);
  EXPECT_NE(on, status);
  SetLastError(0);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(Widcomm, TheTrayWindowExistsWhileItsProgramRuns) {
  EXPECT_NE(Tray(), nullptr);
  EXPECT_EQ(FindWindowW(u"WCE_BTTRAY", u"Bluetooth"), nullptr) << "the tray window has no title";
  EXPECT_EQ(FindWindowW(u"wce_bttray", nullptr), Tray()) << "classes are compared without regard to case";
  Image().ConsoleOf()->EndPrograms();
  EXPECT_EQ(Tray(), nullptr) << "the window went with its program";
  EXPECT_TRUE(Logged({"FindWindowW \"wce_bttray\" none -> found", "FindWindowW \"WCE_BTTRAY\" none -> none"}));
}

// The tray answers in its own program: the numbers it registered are the ones this program sends.
TEST_F(Widcomm, TheTrayWindowTellsAndSwitchesTheRadio) {
  HWND tray = Tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_NE(Send(tray, u"WIDCOMM_WM_GETSTACKSTATUS"), 4) << "any status but 4 is on";
  EXPECT_NE(Send(tray, u"WIDCOMM_WM_BTRADIO_OFF"), 0);
  EXPECT_EQ(Image().Read().radio, device::RadioMode::Off);
  EXPECT_EQ(Send(tray, u"WIDCOMM_WM_GETSTACKSTATUS"), 4);
  EXPECT_NE(Send(tray, u"WIDCOMM_WM_BTRADIO_ON"), 0);
  EXPECT_EQ(Image().Read().radio, device::RadioMode::Connectable);
  EXPECT_NE(Send(tray, u"WIDCOMM_WM_BTRADIO_ON"), 0) << "on already";
  EXPECT_EQ(Send(tray, u"SOMETHING_ELSE"), 0) << "a message the stack does not know";
  EXPECT_TRUE(Logged({"SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> 4"}));
  // Each change is the tray's line, for the program whose command it carried out.
  const std::string sender = device::FormatProcess(device::Program::Process());
  EXPECT_EQ(TrayRadioLines(),
            (std::vector<std::string>{"radio on -> off for " + sender, "radio off -> on for " + sender}));
}

// A radio that is on, in either mode, answers the status the owner chose; one that is off, 4. A
// command to switch on leaves a discoverable radio discoverable.
TEST_F(Widcomm, TheStatusOfARadioThatIsOnIsTheOwners) {
  struct Case {
    device::RadioMode radio;
    int32_t status;  // chosen for a radio that is on
    LRESULT answered;
  };
  const Case cases[] = {
      {device::RadioMode::Connectable, 1, 1},  {device::RadioMode::Discoverable, 1, 1},
      {device::RadioMode::Connectable, 0, 0},  // on, though the answer is 0
      {device::RadioMode::Discoverable, 2, 2}, {device::RadioMode::Connectable, -7, -7},
      {device::RadioMode::Off, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(device::RadioModeName(c.radio)) + " " + std::to_string(c.status));
    Image().Update([&](device::State& s) {
      s.radio = c.radio;
      s.trayStatus = c.status;
    });
    EXPECT_EQ(Send(Tray(), u"WIDCOMM_WM_GETSTACKSTATUS"), c.answered);
  }
  Image().Update([](device::State& s) { s.radio = device::RadioMode::Discoverable; });
  EXPECT_NE(Send(Tray(), u"WIDCOMM_WM_BTRADIO_ON"), 0);
  EXPECT_EQ(Image().Read().radio, device::RadioMode::Discoverable);
  EXPECT_NE(Send(Tray(), u"WIDCOMM_WM_BTRADIO_OFF"), 0);
  EXPECT_NE(Send(Tray(), u"WIDCOMM_WM_BTRADIO_ON"), 0);
  EXPECT_EQ(Image().Read().radio, device::RadioMode::Connectable) << "turned on, it is connectable";
  const std::string sender = device::FormatProcess(device::Program::Process());
  EXPECT_EQ(TrayRadioLines(),
            (std::vector<std::string>{"radio discoverable -> off for " + sender, "radio off -> on for " + sender}));
}

TEST_F(Widcomm, AStackThatRefusesLeavesTheRadio) {
  Image().Update([](device::State& s) { s.stack = device::Stack::WidcommRefuses; });
  EXPECT_EQ(Send(Tray(), u"WIDCOMM_WM_BTRADIO_OFF"), 0);
  EXPECT_EQ(Image().Read().radio, device::RadioMode::Connectable);
  EXPECT_EQ(Send(Tray(), u"WIDCOMM_WM_GETSTACKSTATUS"), 1) << "it still tells the radio";
  EXPECT_EQ(TrayRadioLines(), std::vector<std::string>{}) << "no change, no line";
}

TEST_F(Widcomm, MessagesToNoWindowAreRefused) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SendMessageW(nullptr, RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_OFF"), 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  int notAWindow = 0;
  EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(&notAWindow), RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_OFF"), 0, 0),
            0);
  EXPECT_EQ(Image().Read().radio, device::RadioMode::Connectable);
}

// A window whose program was killed answers nothing: a message sent to it comes back at once.
TEST_F(Widcomm, AMessageToAWindowWhoseProgramDiedComesBack) {
  HWND tray = Tray();
  ASSERT_NE(tray, nullptr);
  Image().ConsoleOf()->EndPrograms();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(Send(tray, u"WIDCOMM_WM_BTRADIO_OFF"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(Image().Read().radio, device::RadioMode::Connectable);
}

// Bringing a window forward is logged by its class and its text, another program's window as
// well as one of the program's own.
TEST_F(Widcomm, EveryWindowBroughtForwardIsLogged) {
  coredll::Static own(u"Текущая сота:", WS_CHILD | WS_VISIBLE, 0xFFFF, {});
  EXPECT_TRUE(SetForegroundWindow(Tray()));
  EXPECT_TRUE(SetForegroundWindow(&own));
  EXPECT_TRUE(Logged({"SetForegroundWindow \"WCE_BTTRAY\" \"\"", "SetForegroundWindow \"Static\" \"Текущая сота:\""}));
}

}  // namespace
