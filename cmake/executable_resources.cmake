# What an executable carries about itself: on Windows the icon, the
# application manifest and the version resource; on Linux the file version in
# a section of its own. Settling reads the file version back from the file to
# compare builds.
#
#   zundel_executable_resources(<target> VERSION <a.b.c.d>)
#   zundel_executable_resources(<target> NO_VERSION)   # no version at all (tests)
#
# Include from the top directory: the RC language must be enabled there.

if(WIN32)
  enable_language(RC)
endif()

function(zundel_executable_resources target)
  cmake_parse_arguments(R "NO_VERSION" "VERSION" "" ${ARGN})
  if(NOT R_NO_VERSION AND NOT R_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "zundel_executable_resources(${target}): VERSION a.b.c.d or NO_VERSION")
  endif()
  set(ZUNDEL_RC_FILE_VERSION "${R_VERSION}")
  string(REPLACE "." "," ZUNDEL_RC_FILE_VERSION_COMMAS "${R_VERSION}")
  if(R_NO_VERSION)
    set(ZUNDEL_RC_FILE_VERSION "0.0.0.0")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(assets ${CMAKE_SOURCE_DIR}/assets)

  if(WIN32)
    set(ZUNDEL_RC_ICON ${assets}/quorvane.ico)
    set(ZUNDEL_RC_MANIFEST ${dir}/${target}.manifest)
    configure_file(${assets}/zundel.manifest.in ${ZUNDEL_RC_MANIFEST} @ONLY)
    set(ZUNDEL_RC_VERSIONINFO "")
    if(NOT R_NO_VERSION)
      configure_file(${assets}/zundel.versioninfo.rc.in ${dir}/versioninfo.rc @ONLY)
      file(READ ${dir}/versioninfo.rc ZUNDEL_RC_VERSIONINFO)
    endif()
    configure_file(${assets}/zundel.rc.in ${dir}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/${target}.rc)
    # windres does not report what the script includes.
    set_source_files_properties(${dir}/${target}.rc PROPERTIES
      OBJECT_DEPENDS "${ZUNDEL_RC_ICON};${ZUNDEL_RC_MANIFEST}")
  elseif(NOT R_NO_VERSION)
    configure_file(${assets}/file_version_section.cpp.in ${dir}/file_version_section.cpp @ONLY)
    target_sources(${target} PRIVATE ${dir}/file_version_section.cpp)
  endif()
endfunction()
