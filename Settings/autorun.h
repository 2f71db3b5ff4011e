//======================================================================
// autorun.h - Whether, and how, the switcher runs by itself
//======================================================================
#pragma once

#include <windows.h>

// Builds the shortcut path: the Startup folder followed by the shortcut's name.
void BuildShortcutPath();

// TRUE when the Startup folder holds the switcher's shortcut, whole, as a boot runs it: the one
// record of automatic runs.
BOOL IsAutorunEnabled();

// Creates the shortcut unless it is there, replacing a file in its place that a boot would pass
// over, or deletes it; TRUE when the shortcut is then there exactly when fEnabled says so.
BOOL SetAutorunShortcut(BOOL fEnabled);

// Clears every launch of the switcher and, when enabled, arms its next timed launch and its
// launch on every wake-up.
void ApplySchedule(BOOL fEnabled);
