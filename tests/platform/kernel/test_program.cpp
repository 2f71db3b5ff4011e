// A program of the device for the tests of kernel objects shared between programs. Installed on
// an image, it does what its arguments say, each a word of the platform's calls:
//   hold NAME            creates the named event and keeps it until it is killed
//   holdmany PREFIX N    creates the named events PREFIX0 to PREFIX(N-1) and keeps them until it
//                        is killed; exits 1 when one cannot be made
//   set NAME             creates or opens the named event and sets it
//   wait NAME MS         waits on the named event (MS -1: for ever); exits 0 when it was set, 1
//                        on time-out
//   open PATH            opens the file at the device path for reading and keeps it open until
//                        it is killed; exits 1 when it cannot be opened
//   box TEXT             shows a message box with an OK button; exits with its answer, or with
//                        100 and the last error when it shows none
// and exits 2 for anything else.
#include <windows.h>

namespace {

int Hold(LPCWSTR name) {
  CreateEventW(NULL, FALSE, FALSE, name);
  for (;;) WaitForSingleObject(CreateEventW(NULL, FALSE, FALSE, NULL), INFINITE);
}

int HoldMany(LPCWSTR prefix, LPCWSTR count) {
  HANDLE last = NULL;
  for (long i = 0; i < _wtol(count); i++) {
    WCHAR name[64];
    wsprintfW(name, TEXT("%s%d"), prefix, (int)i);
    last = CreateEventW(NULL, FALSE, FALSE, name);
    if (!last)
      return 1;
  }
  for (;;) WaitForSingleObject(last, INFINITE);
}

int Set(LPCWSTR name) { return EventModify(CreateEventW(NULL, FALSE, FALSE, name), EVENT_SET) ? 0 : 2; }

int Wait(LPCWSTR name, LPCWSTR milliseconds) {
  HANDLE event = CreateEventW(NULL, FALSE, FALSE, name);
  return WaitForSingleObject(event, (DWORD)_wtol(milliseconds)) == WAIT_OBJECT_0 ? 0 : 1;
}

int Box(LPCWSTR text) {
  const int answer = MessageBoxW(NULL, text, TEXT("Events"), MB_OK);
  return answer ? answer : 100 + (int)GetLastError();
}

int Open(LPCWSTR path) {
  if (!_wfopen(path, TEXT("r")))
    return 1;
  for (;;) WaitForSingleObject(CreateEventW(NULL, FALSE, FALSE, NULL), INFINITE);
}

// The command line's words, split at spaces, into a buffer the caller owns.
int SplitWords(LPWSTR line, LPWSTR* words, int max) {
  int count = 0;
  for (WCHAR* at = line; *at && count < max;) {
    while (*at == TEXT(' ')) *at++ = 0;
    if (!*at) break;
    words[count++] = at;
    while (*at && *at != TEXT(' ')) at++;
  }
  return count;
}

bool Is(LPCWSTR word, LPCWSTR expected) {
  while (*word && *word == *expected) {
    word++;
    expected++;
  }
  return *word == *expected;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
  LPWSTR words[3] = {};
  const int count = SplitWords(lpCmdLine, words, 3);
  if (count == 2 && Is(words[0], TEXT("hold"))) return Hold(words[1]);
  if (count == 3 && Is(words[0], TEXT("holdmany"))) return HoldMany(words[1], words[2]);
  if (count == 2 && Is(words[0], TEXT("box"))) return Box(words[1]);
  if (count == 2 && Is(words[0], TEXT("set"))) return Set(words[1]);
  if (count == 3 && Is(words[0], TEXT("wait"))) return Wait(words[1], words[2]);
  if (count == 2 && Is(words[0], TEXT("open"))) return Open(words[1]);
  return 2;
}
