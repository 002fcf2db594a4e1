// The window on GLFW (Linux): a native window with an OpenGL context, Dear
// ImGui's GLFW backend for input, frames drawn on demand.
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "platform/error_text.h"
#include "ui/gl_renderer.h"
#include "ui/host_common.h"
#include "ui/window_host.h"

namespace zundel {

namespace {

// Frames are never drawn closer together than this, also while an animation
// asks for them continuously (displays without vertical sync, such as a
// virtual frame buffer, would otherwise get frames as fast as they can go).

// GLFW reports errors through a callback on the thread that called it.
thread_local std::string tLastGlfwError;

void recordGlfwError(int, const char* description) { tLastGlfwError = description != nullptr ? description : ""; }

Error glfwError(std::string what) {
    return Error(std::move(what)).because(tLastGlfwError.empty() ? std::string(platform::kNoErrorCode) : tLastGlfwError);
}

struct GlfwSession {
    ~GlfwSession() { glfwTerminate(); }
};

struct WindowDeleter {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};

struct GlfwBackend {
    bool started = false;
    ~GlfwBackend() {
        if (started) ImGui_ImplGlfw_Shutdown();
    }
};

class GlfwHost final : public RequestNotingHost {
public:
    GlfwHost(GLFWwindow* window, float scale, GlRenderer& renderer)
        : window_(window), scale_(scale), renderer_(renderer), woken_(std::make_shared<std::atomic<bool>>(false)) {}

    NativeWindow nativeWindow() const override { return {window_, false}; }

    RedrawNotifier::WakeUp wakeUp() override {
        auto woken = woken_;
        return [woken] {
            woken->store(true);
            glfwPostEmptyEvent();
        };
    }

    std::optional<Texture> uploadTexture(const RgbaImage& image) override { return renderer_.upload(image); }
    float scale() const override { return scale_; }
    std::string_view rendererName() const override { return renderer_.name(); }

    std::optional<LogicalRect> innerRect() const override {
        int x, y, width, height;
        glfwGetWindowPos(window_, &x, &y);
        glfwGetWindowSize(window_, &width, &height);
        if (width <= 0 || height <= 0) return std::nullopt;
        return LogicalRect{x / scale_, y / scale_, width / scale_, height / scale_};
    }

    std::optional<LogicalRect> outerRect() const override {
        auto inner = innerRect();
        if (!inner) return std::nullopt;
        int left, top, right, bottom;
        glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
        return LogicalRect{inner->x - left / scale_, inner->y - top / scale_, inner->width + (left + right) / scale_,
                           inner->height + (top + bottom) / scale_};
    }

    std::optional<LogicalSize> monitorSize() const override {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
        if (mode == nullptr) return std::nullopt;
        return LogicalSize{mode->width / scale_, mode->height / scale_};
    }

    // Runs frames until the window closes.
    void run(WindowApp& app) {
        glfwSetWindowUserPointer(window_, this);
        FramePacer pacer(glfwGetTime());
        while (!glfwWindowShouldClose(window_)) {
            if (auto wait = pacer.waitLimit(glfwGetTime())) {
                if (*wait > 0) {
                    glfwWaitEventsTimeout(*wait);
                } else {
                    glfwPollEvents();
                }
            } else {
                glfwWaitEvents();
            }
            if (woken_->exchange(false)) eventSeen_ = true;
            if (eventSeen_) {
                pacer.eventSeen();
                eventSeen_ = false;
            }
            if (glfwWindowShouldClose(window_)) break;
            const double now = glfwGetTime();
            if (!pacer.frameDue(now)) continue;
            drawFrame(app);
            if (!shown_) {
                // The window appears with its first frame: the costly first
                // one (font atlas, first draw) was drawn while it was hidden,
                // where it cannot be seen, and the next one comes at once.
                glfwShowWindow(window_);
                shown_ = true;
                drawFrame(app);
            }
            pacer.frameDrawn(now, repaintRequested_);
            applyRequests();
        }
    }

    // Every input event, expose or resize asks for frames.
    static void noteEvent(GLFWwindow* window) {
        if (auto* host = static_cast<GlfwHost*>(glfwGetWindowUserPointer(window))) host->eventSeen_ = true;
    }

    static void noteKey(GLFWwindow* window, int key, int action) {
        auto* host = static_cast<GlfwHost*>(glfwGetWindowUserPointer(window));
        if (host == nullptr) return;
        if (action == GLFW_PRESS) host->keys_.notePress(key);
        host->eventSeen_ = true;
    }

private:
    void drawFrame(WindowApp& app) {
        renderer_.newFrame();
        ImGui_ImplGlfw_NewFrame();
        // The toolkit's backend reads the pointer only while the window has
        // the keyboard focus; the pointer over an unfocused window counts too.
        if (!glfwGetWindowAttrib(window_, GLFW_FOCUSED) && glfwGetWindowAttrib(window_, GLFW_HOVERED)) {
            double x, y;
            glfwGetCursorPos(window_, &x, &y);
            ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
        }
        ImGuiIO& io = ImGui::GetIO();
        const bool ctrl = io.KeyCtrl, shift = io.KeyShift, alt = io.KeyAlt;
        if (keys_.latch(io.KeysDown)) {
            io.KeyCtrl = ctrl || io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
            io.KeyShift = shift || io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
            io.KeyAlt = alt || io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
        }
        ImGui::NewFrame();
        repaintRequested_ = false;
        app.frame(*this);
        ImGui::Render();
        // The keys shown down for this frame only are up again.
        keys_.restore(io.KeysDown);
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeyAlt = alt;
        int width, height;
        glfwGetFramebufferSize(window_, &width, &height);
        renderer_.render(app.clearColour(), width, height);
        glfwSwapBuffers(window_);
    }

    void applyRequests() {
        if (closeRequested_) glfwSetWindowShouldClose(window_, GLFW_TRUE);
        if (sizeRequest_) {
            glfwSetWindowSize(window_, static_cast<int>(std::lround(sizeRequest_->width * scale_)),
                              static_cast<int>(std::lround(sizeRequest_->height * scale_)));
            sizeRequest_.reset();
        }
        if (positionRequest_) {
            // GLFW places the content area; the frame lies around it.
            int left, top, right, bottom;
            glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
            glfwSetWindowPos(window_, static_cast<int>(std::lround(positionRequest_->x * scale_)) + left,
                             static_cast<int>(std::lround(positionRequest_->y * scale_)) + top);
            positionRequest_.reset();
        }
        closeRequested_ = false;
    }

    GLFWwindow* window_;
    float scale_;
    GlRenderer& renderer_;
    std::shared_ptr<std::atomic<bool>> woken_;
    bool eventSeen_ = false;
    bool shown_ = false;
    KeyLatch keys_;
};

void installEventNotes(GLFWwindow* window) {
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { GlfwHost::noteEvent(w); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { GlfwHost::noteEvent(w); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { GlfwHost::noteEvent(w); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) { GlfwHost::noteKey(w, key, action); });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { GlfwHost::noteEvent(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { GlfwHost::noteEvent(w); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { GlfwHost::noteEvent(w); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { GlfwHost::noteEvent(w); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { GlfwHost::noteEvent(w); });
    glfwSetWindowPosCallback(window, [](GLFWwindow* w, int, int) { GlfwHost::noteEvent(w); });
}

}  // namespace

Status runWindow(const WindowOptions& options, const WindowAppFactory& factory) {
    glfwSetErrorCallback(&recordGlfwError);
    tLastGlfwError.clear();
    if (!glfwInit()) return fail(glfwError("starting the window system"));
    GlfwSession session;

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    float scale = 1.0f;
    if (monitor != nullptr) {
        float scaleX = 1.0f, scaleY = 1.0f;
        glfwGetMonitorContentScale(monitor, &scaleX, &scaleY);
        if (scaleX > 0.0f) scale = scaleX;
    }
    if (options.windowOpening) options.windowOpening();
    if (options.scaleKnown) options.scaleKnown(scale);
    const int width = static_cast<int>(std::lround(options.innerSize.width * scale));
    const int height = static_cast<int>(std::lround(options.innerSize.height * scale));

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);  // also no maximize button
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);    // shown with its first frame
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.applicationId.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.applicationId.c_str());
    tLastGlfwError.clear();
    std::unique_ptr<GLFWwindow, WindowDeleter> window(
        glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr));
    if (!window) {
        // A system without a modern context may still offer OpenGL 2.
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        window.reset(glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr));
    }
    if (!window) return fail(glfwError("creating the window"));

    if (monitor != nullptr) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
            int monitorX = 0, monitorY = 0;
            glfwGetMonitorPos(monitor, &monitorX, &monitorY);
            glfwSetWindowPos(window.get(), monitorX + (mode->width - width) / 2, monitorY + (mode->height - height) / 2);
        }
    }
    glfwMakeContextCurrent(window.get());
    glfwSwapInterval(1);

    ImGuiSession imgui;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // No keyboard navigation of the toolkit's own: it would reach only text
    // fields, and its Space would press a second item beside the one the
    // window's own focus stops press (focus_ring.h).
    // Our callbacks first: the backend chains to them.
    installEventNotes(window.get());
    GlfwBackend backend;
    if (!ImGui_ImplGlfw_InitForOpenGL(window.get(), true)) return fail("starting the toolkit's window backend");
    backend.started = true;
    {
        GlRenderer renderer;
        if (auto started = renderer.start(options.modernRenderer); !started)
            return fail(std::move(started.error()).context("starting the OpenGL renderer"));
        GlfwHost host(window.get(), scale, renderer);
        std::unique_ptr<WindowApp> app = factory(host);
        // The window's own icon once the worker runs, while the window is
        // still hidden: decoding the 256-pixel picture and handing it to the
        // X server take several milliseconds the worker need not wait for.
        if (options.icon != nullptr) {
            if (const RgbaImage& picture = options.icon(); !picture.empty()) {
                GLFWimage icon{picture.width, picture.height, const_cast<unsigned char*>(picture.pixels.data())};
                glfwSetWindowIcon(window.get(), 1, &icon);
            }
        }
        host.run(*app);
        // The application goes first: it detaches its wake-up from this window.
        app.reset();
    }
    return {};
}

}  // namespace zundel
