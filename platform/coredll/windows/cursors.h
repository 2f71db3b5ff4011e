// coredll, window half, private header: the cursor as the screen shows it.
#pragma once

namespace coredll {

// Whether the program shows the wait cursor.
bool WaitCursorShown();

// Called on the program's thread each time the program sets the cursor, so that a screen that
// shows it redraws at once: a wait cursor matters while the program is busy and asks nothing.
void WatchCursor(void (*watcher)());

}  // namespace coredll
