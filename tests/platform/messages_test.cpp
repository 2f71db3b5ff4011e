// The WIDCOMM stack's tray window: found by its class, driven by the stack's registered
// messages.
#include <gtest/gtest.h>

#include <windows.h>

#include "device_fixture.h"

namespace {

class Widcomm : public devicetest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    Image().Update([](device::State& s) { s.stack = device::Stack::Widcomm; });
  }
  LRESULT Send(HWND tray, const WCHAR* message) { return SendMessageW(tray, RegisterWindowMessageW(message), 0, 0); }
};

TEST_F(Widcomm, RegisteredMessagesHaveStableNumbers) {
  const UINT status = RegisterWindowMessageW(u"WIDCOMM_WM_GETSTACKSTATUS");
  EXPECT_GE(status, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(u"WIDCOMM_WM_GETSTACKSTATUS"), status);
  const UINT on = RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_ON");
  EXPECT_GE(on, 0xC000u);
  EXPECT_NE(on, status);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(Widcomm, TheTrayWindowExistsOnlyWithItsStack) {
  EXPECT_NE(FindWindowW(u"WCE_BTTRAY", nullptr), nullptr);
  EXPECT_EQ(FindWindowW(u"WCE_BTTRAY", u"Bluetooth"), nullptr) << "the tray window has no title";
  EXPECT_EQ(FindWindowW(u"wce_bttray", nullptr), nullptr);
  EXPECT_EQ(FindWindowW(nullptr, nullptr), nullptr);
  Image().Update([](device::State& s) { s.stack = device::Stack::Bthutil; });
  EXPECT_EQ(FindWindowW(u"WCE_BTTRAY", nullptr), nullptr);
  EXPECT_TRUE(Logged({"FindWindowW \"WCE_BTTRAY\" none -> found", "FindWindowW \"WCE_BTTRAY\" none -> none"}));
}

TEST_F(Widcomm, TheTrayWindowTellsAndSwitchesTheRadio) {
  HWND tray = FindWindowW(u"WCE_BTTRAY", nullptr);
  ASSERT_NE(tray, nullptr);
  EXPECT_NE(Send(tray, u"WIDCOMM_WM_GETSTACKSTATUS"), 4) << "any status but 4 is on";
  EXPECT_NE(Send(tray, u"WIDCOMM_WM_BTRADIO_OFF"), 0);
  EXPECT_FALSE(Image().Read().radioOn);
  EXPECT_EQ(Send(tray, u"WIDCOMM_WM_GETSTACKSTATUS"), 4);
  EXPECT_NE(Send(tray, u"WIDCOMM_WM_BTRADIO_ON"), 0);
  EXPECT_TRUE(Image().Read().radioOn);
  EXPECT_EQ(Send(tray, u"SOMETHING_ELSE"), 0) << "a message the stack does not know";
  EXPECT_TRUE(Logged({"SendMessageW WCE_BTTRAY \"WIDCOMM_WM_GETSTACKSTATUS\" -> 4"}));
}

TEST_F(Widcomm, MessagesToNoWindowAreRefused) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SendMessageW(nullptr, RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_OFF"), 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  int notAWindow = 0;
  EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(&notAWindow), RegisterWindowMessageW(u"WIDCOMM_WM_BTRADIO_OFF"), 0, 0),
            0);
  EXPECT_TRUE(Image().Read().radioOn);
}

}  // namespace
