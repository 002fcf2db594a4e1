# The release build makes the file an operator ships, as it is shipped:
# - built for size (-Os): most of the program runs once per start and waits on
#   the network or the user; the hot paths (hashing, inflating, the download
#   loop, reading manifests) opt back into -O3 with zundel_hot_path();
# - each function and datum in a section of its own, so that the linker drops
#   what nothing reaches. On Windows that frees data only: the linker keeps
#   every function that has unwind data (.pdata), called or not. Functions
#   leave a Windows executable through link-time optimisation, which Dear
#   ImGui goes through (zundel_link_time_optimised); our own libraries stay
#   out of it, because MinGW-w64's GCC 12 stops with an internal compiler
#   error on them (std::expected among others);
# - no debug sections and no symbol table in the program itself (the
#   benchmark's build keeps its symbols for the profiles);
# - no directory of the building machine in __FILE__: Ninja hands the
#   compiler sources relative to the build tree ("../../src/ui/widgets.cpp"),
#   and the absolute ones (generated files, Dear ImGui's unpacked sources) are
#   mapped below.

set(ZUNDEL_SHIPPING_BUILD OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ZUNDEL_SANITIZE AND NOT ZUNDEL_FUZZ AND NOT ZUNDEL_TSAN)
  set(ZUNDEL_SHIPPING_BUILD ON)
endif()

# Source paths in __FILE__, in every build: the repository's own files, then
# (taking precedence, being the longer prefixes) generated files and the
# third-party sources unpacked by ./x setup.
add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=" "-fmacro-prefix-map=${CMAKE_BINARY_DIR}/=build/")
if(ZUNDEL_DEPS_DIR)
  add_compile_options("-fmacro-prefix-map=${ZUNDEL_DEPS_DIR}/src/=third_party/")
endif()

if(ZUNDEL_SHIPPING_BUILD)
  add_compile_options(-Os -ffunction-sections -fdata-sections)
  add_link_options(-Os -Wl,--gc-sections)
endif()

# zundel_link_time_optimised(TARGET): the library's code goes through
# link-time optimisation wherever a program links it with -flto. Its objects
# are fat (machine code beside the intermediate form), so every other program
# that links it, the tests among them, links as usual.
function(zundel_link_time_optimised target)
  if(ZUNDEL_SHIPPING_BUILD)
    target_compile_options(${target} PRIVATE -flto=auto -ffat-lto-objects)
  endif()
endfunction()

# zundel_shipped_executable(TARGET): the program an operator ships. Beside
# it, the linker's map (NAME.map): which library each byte of it came from.
function(zundel_shipped_executable target)
  if(ZUNDEL_SHIPPING_BUILD)
    target_link_options(${target} PRIVATE -flto=auto)
  endif()
  if(ZUNDEL_SHIPPING_BUILD AND NOT ZUNDEL_BENCH)
    target_link_options(${target} PRIVATE -s)
  endif()
  target_link_options(${target} PRIVATE
    "-Wl,-Map=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.map")
endfunction()

# zundel_hot_path(SOURCE...): these sources are built for speed in the
# shipping build; a source file's options come after the target's, so -O3
# wins over -Os.
function(zundel_hot_path)
  if(ZUNDEL_SHIPPING_BUILD)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS -O3)
  endif()
endfunction()
