// Linux: the window manager draws the decorations; nothing to ask for.
#include "platform/window_frame.h"

namespace zundel::platform {

void useDarkTitleBar(void*) {}

}  // namespace zundel::platform
