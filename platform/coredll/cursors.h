// The cursor as the screen shows it.
#pragma once

namespace coredll {

// Whether the program shows the wait cursor.
bool WaitCursorShown();

}  // namespace coredll
