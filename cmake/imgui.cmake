# Dear ImGui 1.86, compiled from Debian's source package that `x setup` unpacks
# into ${ZUNDEL_DEPS_DIR}/src/imgui (the binary package lacks the core sources).
#   zundel_imgui   the core, the OpenGL 3 renderer, the OpenGL 2 fallback
#                  renderer, and the platform backend: Win32 on Windows, GLFW 3
#                  elsewhere.
# The sources are never copied into the repository.

set(ZUNDEL_IMGUI_DIR "${ZUNDEL_DEPS_DIR}/src/imgui" CACHE PATH "Dear ImGui source tree (Debian source package imgui)")
if(NOT EXISTS "${ZUNDEL_IMGUI_DIR}/imgui.cpp" OR NOT EXISTS "${ZUNDEL_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp")
  message(FATAL_ERROR "No Dear ImGui sources under '${ZUNDEL_IMGUI_DIR}': run ./x setup")
endif()
file(STRINGS "${ZUNDEL_IMGUI_DIR}/imgui.h" _imgui_version REGEX "^#define IMGUI_VERSION +\"")
if(NOT _imgui_version MATCHES "\"1\\.86\"")
  message(FATAL_ERROR "Dear ImGui 1.86 expected under '${ZUNDEL_IMGUI_DIR}', found: ${_imgui_version}")
endif()

set(_imgui ${ZUNDEL_IMGUI_DIR})

# The OpenGL 3 backend's function loader of 1.86 declares its table of 54
# entry points as an array of 53 and fills it by index: the last write lands
# in the union's other member, but indexing past the array is undefined (and
# stops a sanitised build). The backend is built from a copy whose array has
# the right length.
set(_imgui_patched ${CMAKE_BINARY_DIR}/imgui-patched)
file(READ ${_imgui}/backends/imgui_impl_opengl3_loader.h _loader)
string(FIND "${_loader}" "GL3WglProc ptr[53];" _loader_bug)
if(_loader_bug EQUAL -1)
  message(FATAL_ERROR "imgui_impl_opengl3_loader.h: the expected 'GL3WglProc ptr[53];' was not found")
endif()
string(REPLACE "GL3WglProc ptr[53];" "GL3WglProc ptr[54];" _loader "${_loader}")
file(WRITE ${_imgui_patched}/imgui_impl_opengl3_loader.h.new "${_loader}")
configure_file(${_imgui_patched}/imgui_impl_opengl3_loader.h.new ${_imgui_patched}/imgui_impl_opengl3_loader.h COPYONLY)
configure_file(${_imgui}/backends/imgui_impl_opengl3.cpp ${_imgui_patched}/imgui_impl_opengl3.cpp COPYONLY)

set(_imgui_sources
  ${_imgui}/imgui.cpp ${_imgui}/imgui_draw.cpp ${_imgui}/imgui_tables.cpp ${_imgui}/imgui_widgets.cpp
  ${_imgui_patched}/imgui_impl_opengl3.cpp ${_imgui}/backends/imgui_impl_opengl2.cpp)
if(WIN32)
  list(APPEND _imgui_sources ${_imgui}/backends/imgui_impl_win32.cpp)
else()
  list(APPEND _imgui_sources ${_imgui}/backends/imgui_impl_glfw.cpp)
endif()

add_library(zundel_imgui STATIC ${_imgui_sources})
zundel_link_time_optimised(zundel_imgui)
target_include_directories(zundel_imgui SYSTEM PUBLIC ${_imgui} ${_imgui}/backends)
# Our configuration header: assertions become fatal internal errors.
target_compile_definitions(zundel_imgui PUBLIC
  IMGUI_USER_CONFIG="ui/imgui_config.h" IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_DISABLE_OBSOLETE_KEYIO
  IMGUI_DISABLE_DEMO_WINDOWS IMGUI_DISABLE_METRICS_WINDOW)
# Of our headers, the toolkit sees its configuration alone.
zundel_headers(zundel_imgui PUBLIC ui src/ui imgui_config.h)
# Third-party code: its warnings are not ours to fix.
target_compile_options(zundel_imgui PRIVATE -w)
if(WIN32)
  target_compile_definitions(zundel_imgui PRIVATE IMGUI_IMPL_WIN32_DISABLE_GAMEPAD)
  target_link_libraries(zundel_imgui PUBLIC opengl32 gdi32 dwmapi imm32)
else()
  find_package(OpenGL REQUIRED)
  find_package(glfw3 REQUIRED)
  target_link_libraries(zundel_imgui PUBLIC glfw OpenGL::GL ${CMAKE_DL_LIBS})
endif()
target_link_libraries(zundel_imgui PUBLIC zundel_base)
