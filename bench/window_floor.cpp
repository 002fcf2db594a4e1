// The floor under the window's first frame: the least a program can do to put
// a frame on the screen with the same toolkit and OpenGL as the program's
// window (GLFW with its default context, hidden until it is ready, swap
// interval 1): open a window of the same size, clear it, swap, close.
//
// Prints, like the window tests' driver, "renderer: ..." once the window
// exists and "exit: 0" after the frame has been shown and the window closed.
#include <cstdio>

#include <GLFW/glfw3.h>

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main() {
    if (!glfwInit()) return 1;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(420, 188, "Quorvane", nullptr, nullptr);
    if (window == nullptr) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    say("renderer: default context");
    glfwShowWindow(window);
    glfwPollEvents();
    glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    glFinish();
    glfwDestroyWindow(window);
    glfwTerminate();
    say("exit: 0");
    return 0;
}
