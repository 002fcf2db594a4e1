// Our configuration of Dear ImGui (included by its headers through
// IMGUI_USER_CONFIG). A failed assertion inside the toolkit is a violated
// invariant: it becomes a fatal internal error, in every build.
#pragma once

namespace zundel::ui {
[[noreturn]] void imguiAssertionFailed(const char* expression, const char* file, int line);
}

// The current context is the calling thread's own: the window's fonts may be
// built on another thread while the main thread has its context, and the
// toolkit's allocator counts allocations in the current context.
struct ImGuiContext;
extern thread_local ImGuiContext* zundelImGuiContext;
#define GImGui zundelImGuiContext

#define IM_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : ::zundel::ui::imguiAssertionFailed(#expression, __FILE__, __LINE__))
