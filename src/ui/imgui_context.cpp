// The toolkit's current context, one per thread (see ui/imgui_config.h).
#include "ui/imgui_config.h"

thread_local ImGuiContext* zundelImGuiContext = nullptr;
