//======================================================================
// probe.h - The conformance probe: the programs' calls, made as the programs make them, with
// one line of transcript per answer
//======================================================================
#pragma once

#include <windows.h>

// ---- The transcript: one line per answer, in ASCII, beside the probe -----------------------------

// Opens the transcript file beside the probe; FALSE when it cannot be written.
BOOL OpenTranscript();
void CloseTranscript();

// A line is built from pieces and written when it ends.
void Put(LPCWSTR pszText);
void PutQuoted(LPCWSTR pszText); // in double quotes; \ " and controls escaped, the rest as \uXXXX
void PutNumber(LONG lValue);
void PutHex(DWORD dwValue);
void PutHandle(HANDLE h); // "none" for a missing handle, else "ok"
void PutBool(BOOL f);     // "TRUE" or "FALSE"
void EndLine();

// The path of a file beside the probe, into a buffer of MAX_PATH characters.
void FilePath(LPCWSTR pszName, LPWSTR pszPath);

// ---- The sections, in transcript order -----------------------------------------------------

void ProbeStrings();
void ProbeStreams();
void ProbeFiles();
void ProbeEvents();
// Runs the settings dialog from its template; its timer ends it after its message boxes and a
// dialog that it owns.
void ProbeDialog(HINSTANCE hInstance);
// Within the dialog's set-up: its controls, and the window manager's answers beside them.
void ProbeControls(HWND hwnd);
void ProbeWindows(HWND hwnd, HINSTANCE hInstance);

// ---- What each side does its own way, outside the transcript -------------------------------

// Arranges for the next message box titled pszTitle to be answered with idAnswer: a script
// gives the answer on the stand-in; a timer presses the button on the desktop.
void ArrangeAnswer(LPCWSTR pszTitle, int idAnswer);
