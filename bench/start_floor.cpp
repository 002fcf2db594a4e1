// The floor under a warm start: the least a program can do that opens the
// same window as the program, fetches the launcher channel's document and
// starts the launcher, one step after the other:
//
//   1. a window of the program's size with the same OpenGL context, shown,
//      its first frame cleared and swapped (natively GLFW, as
//      bench/window_floor.cpp; on Windows a Win32 window with a WGL context
//      made the way the program's window makes it);
//   2. the document fetched over HTTPS with libcurl (the library the program
//      fetches with), trusting the same authority, given as a blob as the
//      program gives its embedded roots, TLS 1.2 at least, HTTP/1.1;
//   3. the Java program started with the given arguments, not waited for;
//
// then the window is closed and the process ends. Nothing is checked: no
// signature, no file, no runtime.
//
//   zundel-bench-start-floor --roots CA.pem --url URL -- JAVA [ARGUMENT]...
//
// Prints "frame:" after the first frame, "fetched: <bytes>" after the fetch,
// "started:" once the Java program has been started; any failure ends the
// process with status 1 and a line on stderr.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "curl_tls.h"

#ifdef _WIN32
#include <windows.h>
#include <GL/gl.h>
#else
#include <spawn.h>
#include <GLFW/glfw3.h>
extern char** environ;
#endif

namespace {

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const std::string& what) {
    std::fprintf(stderr, "zundel-bench-start-floor: %s\n", what.c_str());
    return 1;
}

constexpr int kWidth = 420;
constexpr int kHeight = 188;

// --- 1. the window ------------------------------------------------------------------

#ifdef _WIN32

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Window {
    HWND handle = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    bool open() {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = &windowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = L"zundel.floor";
        if (RegisterClassExW(&windowClass) == 0) return false;
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        const float scale = static_cast<float>(GetDpiForSystem()) / 96.0f;
        RECT outer{0, 0, static_cast<LONG>(kWidth * scale), static_cast<LONG>(kHeight * scale)};
        AdjustWindowRectEx(&outer, style, FALSE, 0);
        handle = CreateWindowExW(0, L"zundel.floor", L"Quorvane", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                 outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                                 nullptr);
        if (handle == nullptr) return false;
        dc = GetDC(handle);
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof format;
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cAlphaBits = 8;
        format.iLayerType = PFD_MAIN_PLANE;
        const int chosen = ChoosePixelFormat(dc, &format);
        if (chosen == 0 || !SetPixelFormat(dc, chosen, &format)) return false;
        context = wglCreateContext(dc);
        if (context == nullptr || !wglMakeCurrent(dc, context)) return false;
        using SwapIntervalProc = BOOL(WINAPI*)(int);
        if (auto swapInterval = reinterpret_cast<SwapIntervalProc>(
                reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT"))))
            swapInterval(1);
        ShowWindow(handle, SW_SHOWNORMAL);
        UpdateWindow(handle);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(dc);
        glFinish();
        return true;
    }

    void close() {
        wglMakeCurrent(nullptr, nullptr);
        if (context != nullptr) wglDeleteContext(context);
        if (dc != nullptr) ReleaseDC(handle, dc);
        if (handle != nullptr) DestroyWindow(handle);
    }
};

#else

struct Window {
    GLFWwindow* handle = nullptr;

    bool open() {
        if (!glfwInit()) return false;
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
        handle = glfwCreateWindow(kWidth, kHeight, "Quorvane", nullptr, nullptr);
        if (handle == nullptr) return false;
        glfwMakeContextCurrent(handle);
        glfwSwapInterval(1);
        glfwShowWindow(handle);
        glfwPollEvents();
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(handle);
        glFinish();
        return true;
    }

    void close() {
        if (handle != nullptr) glfwDestroyWindow(handle);
        glfwTerminate();
    }
};

#endif

// --- 2. the fetch -------------------------------------------------------------------

std::size_t keep(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

bool fetch(const std::string& url, std::string roots, std::string& body, std::string& error) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        error = "libcurl cannot start";
        return false;
    }
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        error = "libcurl cannot start";
        return false;
    }
    curl_blob blob{roots.data(), roots.size(), CURL_BLOB_NOCOPY};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    useProgramTlsSettings(easy, &blob);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) error = *errorText != '\0' ? errorText : curl_easy_strerror(code);
    return code == CURLE_OK;
}

// --- 3. the start -------------------------------------------------------------------

#ifdef _WIN32

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The arguments here have no quotes or trailing backslashes: quoting each is
// enough.
bool start(const std::vector<std::string>& command, std::string& error) {
    std::wstring line;
    for (const auto& argument : command) line += (line.empty() ? L"\"" : L" \"") + widen(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(widen(command[0]).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        error = "cannot start " + command[0] + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

#else

bool start(const std::vector<std::string>& command, std::string& error) {
    std::vector<char*> argv;
    for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int status = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (status != 0) error = "cannot start " + command[0] + ": " + std::strerror(status);
    return status == 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    std::string rootsFile, url;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) return fail("bad argument " + option);
        if (option == "--roots")
            rootsFile = argv[++i];
        else if (option == "--url")
            url = argv[++i];
        else
            return fail("bad argument " + option);
    }
    if (rootsFile.empty() || url.empty() || command.empty())
        return fail("usage: zundel-bench-start-floor --roots CA.pem --url URL -- JAVA [ARGUMENT]...");
    std::ifstream in(rootsFile, std::ios::binary);
    const std::string roots{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return fail("cannot read " + rootsFile);
    if (roots.empty()) return fail("no roots in " + rootsFile);

    Window window;
    if (!window.open()) return fail("cannot open the window");
    say("frame:");
    std::string body, error;
    if (!fetch(url, roots, body, error)) return fail("fetching " + url + ": " + error);
    say("fetched: " + std::to_string(body.size()));
    if (!start(command, error)) return fail(error);
    say("started:");
    window.close();
    return 0;
}
