# The Windows program takes its DLLs from the system directory only (what
# src/platform/system_dlls_win.cpp says, and why). The build's part:
#
#   zundel_system_dlls_only(TARGET)
#     - links TARGET against delay-load import libraries for the DLLs that
#       are not KnownDLLs (ZUNDEL_DELAY_LOADED_DLLS), made here with dlltool
#       from MinGW-w64's own import libraries, and found before those (-L
#       comes before the toolchain's directories), so that `-lcrypt32` from
#       any library on the link line means the delay-loaded one;
#     - makes zundelEntry the entry point;
#     - after each link, points the load configuration entry of the optional
#       header at the program's _load_config_used (GNU ld leaves it empty),
#       before any later step, such as signing, reads the file.
#   zundel_dll_exports(NAME VAR)
#     the functions that MinGW-w64's import library for NAME.dll names (an
#     empty list when there is no such library); the planted DLLs of the
#     tests export the same.
#
# Only the shipped program is built this way; the tests link the ordinary
# import libraries.

# Every DLL the program links but kernel32 and msvcrt, the C runtime's, which
# the start-up code needs before the entry point's own code can run.
set(ZUNDEL_DELAY_LOADED_DLLS advapi32 bcrypt crypt32 dwmapi gdi32 imm32 ole32 opengl32 shell32 user32 version ws2_32)

function(zundel_dll_exports name var)
  # The import library the linker would take for -l${name}.
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${name}.a OUTPUT_VARIABLE library
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(names "")
  if(IS_ABSOLUTE "${library}" AND EXISTS "${library}")
    execute_process(COMMAND ${CMAKE_NM} --defined-only ${library} OUTPUT_VARIABLE symbols ERROR_QUIET
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${CMAKE_NM} could not read ${library}")
    endif()
    # A function has its address slot (I __imp_NAME) and a jump to it
    # (T NAME); a datum has only the slot. Data cannot be delay-loaded, so
    # they are left out: a program that uses one fails to link.
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" slots "${symbols}")
    string(REGEX MATCHALL " T [A-Za-z0-9_@?$]+" jumps "${symbols}")
    list(TRANSFORM slots REPLACE "^ I __imp_" "")
    list(TRANSFORM jumps REPLACE "^ T " "")
    set(data ${slots})
    if(jumps)
      list(REMOVE_ITEM data ${jumps})
    endif()
    set(names ${slots})
    if(data)
      list(REMOVE_ITEM names ${data})
    endif()
    list(REMOVE_DUPLICATES names)
    list(SORT names)
  endif()
  set(${var} ${names} PARENT_SCOPE)
endfunction()

if(WIN32)
  set(ZUNDEL_DELAY_LIBRARY_DIR ${CMAKE_BINARY_DIR}/delay-load)
  set(ZUNDEL_DELAY_LIBRARIES "")
  file(MAKE_DIRECTORY ${ZUNDEL_DELAY_LIBRARY_DIR})
  foreach(_dll IN LISTS ZUNDEL_DELAY_LOADED_DLLS)
    zundel_dll_exports(${_dll} _exports)
    if(NOT _exports)
      message(FATAL_ERROR "no MinGW-w64 import library for ${_dll}.dll")
    endif()
    list(JOIN _exports "\n" _lines)
    set(_def ${ZUNDEL_DELAY_LIBRARY_DIR}/${_dll}.def)
    file(WRITE ${_def}.new "LIBRARY ${_dll}.dll\nEXPORTS\n${_lines}\n")
    file(COPY_FILE ${_def}.new ${_def} ONLY_IF_DIFFERENT)
    file(REMOVE ${_def}.new)
    set(_library ${ZUNDEL_DELAY_LIBRARY_DIR}/lib${_dll}.a)
    if(NOT EXISTS ${_library} OR ${_def} IS_NEWER_THAN ${_library})
      execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${_def} --dllname ${_dll}.dll
                              --output-delaylib ${_library}.new
                      RESULT_VARIABLE _result ERROR_VARIABLE _error)
      if(NOT _result EQUAL 0)
        message(FATAL_ERROR "dlltool could not make the delay-load library for ${_dll}.dll: ${_error}")
      endif()
      file(RENAME ${_library}.new ${_library})
    endif()
    list(APPEND ZUNDEL_DELAY_LIBRARIES ${_library})
  endforeach()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

function(zundel_system_dlls_only target)
  if(NOT WIN32)
    return()
  endif()
  target_link_directories(${target} BEFORE PRIVATE ${ZUNDEL_DELAY_LIBRARY_DIR})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZUNDEL_DELAY_LIBRARIES})
  target_link_libraries(${target} PRIVATE zundel_platform_program)
  target_link_options(${target} PRIVATE -Wl,--entry=zundelEntry)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build/set_load_config.py
                             $<TARGET_FILE:${target}>
                             $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.map
                     COMMENT "Load configuration of ${target}" VERBATIM)
endfunction()
