/*
 * Runs one of Dear ImGui's two OpenGL backends behind a single interface and owns the textures
 * made from images. The start method records its choice in modern_, and the later backend calls
 * branch on it, so it must succeed before newFrame and render. In each frame newFrame comes first,
 * and render needs the draw data that ImGui::Render has finished.
 */
#include "ui/gl_renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <GL/gl.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>

#ifndef GL_CLAMP_TO_EDGE
// Some gl.h headers, such as the one on Windows, stop at OpenGL 1.1 and lack these later names.
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_CONTEXT_PROFILE_MASK
#define GL_CONTEXT_PROFILE_MASK 0x9126
#define GL_CONTEXT_CORE_PROFILE_BIT 0x00000001
#endif

namespace zundel {

GlRenderer::~GlRenderer() {
    // Uploading does not depend on started_, so textures are deleted before that check.
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    if (!started_) return;
    if (modern_) {
        ImGui_ImplOpenGL3_Shutdown();
    } else {
        ImGui_ImplOpenGL2_Shutdown();
    }
}

namespace {

// Whether the context lacks the fixed pipeline: a core profile (3.2 and
// later say so), or 3.1, which has none unless it offers the compatibility
// extension, here taken as absent.
bool coreProfile(const char* version) {
    int major = 0, minor = 0;
    // A version text that does not begin with digits, such as "OpenGL ES 3.0", fails to parse and
    // counts as not core.
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3) return false;
    if (major == 3 && minor == 0) return false;
    if (major == 3 && minor == 1) return true;
    // Errors are sticky, so old ones are drained first; otherwise the check below could blame this
    // query for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    return glGetError() == GL_NO_ERROR && (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

}  // namespace

Status GlRenderer::start(bool modern) {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr) return fail("the OpenGL context reports no version");
    int major = std::atoi(version);
    // GLSL 1.30 is what OpenGL 3.0 understands; the renderer adapts upwards.
    if ((modern || coreProfile(version)) && major >= 3 && ImGui_ImplOpenGL3_Init("#version 130")) {
        modern_ = true;
    } else if (ImGui_ImplOpenGL2_Init()) {
        // Also reached when the OpenGL 3 backend was tried and did not initialise.
        modern_ = false;
    } else {
        return fail(std::string("no OpenGL renderer can start on OpenGL ") + version);
    }
    // Set only after a backend has initialised, so the destructor never shuts down one that did
    // not start.
    started_ = true;
    return {};
}

void GlRenderer::newFrame() {
    if (modern_) {
        ImGui_ImplOpenGL3_NewFrame();
    } else {
        ImGui_ImplOpenGL2_NewFrame();
    }
}

void GlRenderer::reloadFonts() {
    if (!started_) return;
    if (modern_) {
        // The old texture goes first, because creating the new one replaces the backend's only
        // record of it.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    } else {
        ImGui_ImplOpenGL2_DestroyFontsTexture();
        ImGui_ImplOpenGL2_CreateFontsTexture();
    }
}

void GlRenderer::render(Colour clear, int framebufferWidth, int framebufferHeight) {
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (modern_) {
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    } else {
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    }
}

std::optional<Texture> GlRenderer::upload(const RgbaImage& image) {
    if (image.empty()) return std::nullopt;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    // The caller's binding is remembered here and restored below, on success and failure alike.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return std::nullopt;
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGBA rows are multiples of 4 bytes, so this alignment implies no padding: 270 pixels take
    // 1080 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    bool ok = glGetError() == GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (!ok) {
        glDeleteTextures(1, &texture);
        return std::nullopt;
    }
    // The renderer keeps ownership; the returned Texture is usable only until the destructor
    // deletes its name.
    textures_.push_back(texture);
    return Texture{reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)), image.width, image.height};
}

}  // namespace zundel
