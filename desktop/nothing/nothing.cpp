// A Windows program that does nothing: what a start under Wine costs, the baselines of a switcher
// pass on the Wine runtime (scripts/time-wine). Given "libraries", it first loads and starts what
// a pass of the switcher's loads and starts besides: the window library and the sockets by which
// it reaches its device. Built by desktop/.
// The sockets' header goes before the window library's, which would bring an older one.
#include <winsock2.h>

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
  if (lstrcmpW(lpCmdLine, L"libraries") != 0) return 0;
  GetSystemMetrics(SM_CXSCREEN);
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
  closesocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  return 0;
}
