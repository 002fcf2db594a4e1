# Build settings: everything that varies between builds is fixed here, at
# build time, and turned into one generated header.

set(ZUNDEL_PROGRAM_NAME "zundel" CACHE STRING "Program name")
set(ZUNDEL_PRODUCT_NAME "Quorvane" CACHE STRING "Product name")
set(ZUNDEL_APPLICATION_ID "quorvane" CACHE STRING "Window application id")
# The operator's settings default to this repository's stand-in values,
# which a release configure names (below).
set(_zundel_default_ZUNDEL_BASE_URL "https://dist.quorvane.invalid/")
set(_zundel_default_ZUNDEL_SUPPORT_HOST "quorvane.invalid")
set(_zundel_default_ZUNDEL_HOME_PAGE_URL "https://quorvane.invalid/")
set(_zundel_default_ZUNDEL_PUBLISHER "Tolvar")
set(_zundel_default_ZUNDEL_MSI_PRODUCT_CODE "{6F1B7E2A-3C4D-4E5F-9A0B-1C2D3E4F5A6B}")
set(ZUNDEL_PUBLISHER "${_zundel_default_ZUNDEL_PUBLISHER}" CACHE STRING "Publisher")
set(ZUNDEL_VERSION_TEXT "1-1.2.0-b37" CACHE STRING "Version text")
set(ZUNDEL_FILE_VERSION "1.2.0.37" CACHE STRING "File version: four numbers 0-65535")
set(ZUNDEL_BASE_URL "${_zundel_default_ZUNDEL_BASE_URL}" CACHE STRING "Distribution base URL (ends with /)")
set(ZUNDEL_SUPPORT_HOST "${_zundel_default_ZUNDEL_SUPPORT_HOST}" CACHE STRING "Support page host")
set(ZUNDEL_HOME_PAGE_URL "${_zundel_default_ZUNDEL_HOME_PAGE_URL}" CACHE STRING "Maker's home page URL")
set(ZUNDEL_MSI_PRODUCT_CODE "${_zundel_default_ZUNDEL_MSI_PRODUCT_CODE}" CACHE STRING
    "Product code of the earlier Windows Installer edition")
set(ZUNDEL_KEY_LAUNCHER "" CACHE STRING "Ed25519 public key 'zundel.v1', 64 hex digits")
set(ZUNDEL_KEY_RUNTIME "" CACHE STRING "Ed25519 public key 'zundel.jvm.v1', 64 hex digits")
set(ZUNDEL_TRUSTED_ROOTS "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM file of the trusted root certificates to embed")

if(NOT ZUNDEL_FILE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "ZUNDEL_FILE_VERSION must be four numbers separated by dots, not '${ZUNDEL_FILE_VERSION}'")
endif()
set(ZUNDEL_FILE_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ZUNDEL_FILE_VERSION_MINOR ${CMAKE_MATCH_2})
set(ZUNDEL_FILE_VERSION_BUILD ${CMAKE_MATCH_3})
set(ZUNDEL_FILE_VERSION_REVISION ${CMAKE_MATCH_4})
foreach(part MAJOR MINOR BUILD REVISION)
  if(ZUNDEL_FILE_VERSION_${part} GREATER 65535)
    message(FATAL_ERROR "ZUNDEL_FILE_VERSION: each number must fit in 16 bits")
  endif()
endforeach()

foreach(key ZUNDEL_KEY_LAUNCHER ZUNDEL_KEY_RUNTIME)
  string(TOLOWER "${${key}}" ${key})
  if(NOT ${key} STREQUAL "" AND NOT ${key} MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${key} must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${${key}}" key_length)
  if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 64)
    message(FATAL_ERROR "${key} must be 64 hexadecimal digits")
  endif()
endforeach()
option(ZUNDEL_RELEASE_CHECK "Fail a release configure without keys or with operator settings at their defaults" OFF)
if(NOT ZUNDEL_PUBLISHER_ONLY AND (ZUNDEL_KEY_LAUNCHER STREQUAL "" OR ZUNDEL_KEY_RUNTIME STREQUAL ""))
  set(_zundel_keys_message
    "\n  *****************************************************************\n"
    "  ZUNDEL_KEY_LAUNCHER and/or ZUNDEL_KEY_RUNTIME are not set.\n"
    "  This build trusts NO signing key for the missing name(s): it will\n"
    "  refuse every distribution signed under them. Do not ship it.\n"
    "  *****************************************************************")
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND ZUNDEL_RELEASE_CHECK)
    message(FATAL_ERROR ${_zundel_keys_message})
  elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(WARNING ${_zundel_keys_message})
  else()
    message(STATUS "Signing keys not set (fine for tests, which pass their own keys)")
  endif()
endif()

# A release build to ship must not carry this repository's stand-in values:
# the failure view would link a support page that does not exist, the list of
# installed programs would name another maker, and the removal of the earlier
# edition would look for another product. Each one still at its default is
# named; ZUNDEL_RELEASE_CHECK=ON makes that an error. Builds with the test
# material (ZUNDEL_E2E: test keys, localhost) are never shipped and are not
# checked.
set(_zundel_operator_settings ZUNDEL_BASE_URL ZUNDEL_SUPPORT_HOST ZUNDEL_HOME_PAGE_URL ZUNDEL_PUBLISHER
    ZUNDEL_MSI_PRODUCT_CODE)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ZUNDEL_E2E AND NOT ZUNDEL_PUBLISHER_ONLY)
  set(_zundel_defaults "")
  foreach(setting IN LISTS _zundel_operator_settings)
    if("${${setting}}" STREQUAL "${_zundel_default_${setting}}")
      string(APPEND _zundel_defaults "
    ${setting} = ${${setting}}")
    endif()
  endforeach()
  if(_zundel_defaults)
    set(_zundel_defaults_message "These operator settings still hold this repository's stand-in values:"
        "${_zundel_defaults}
  Set each with -DNAME=VALUE (README: Publishing a distribution, step 3).")
    if(ZUNDEL_RELEASE_CHECK)
      message(FATAL_ERROR ${_zundel_defaults_message})
    else()
      message(WARNING ${_zundel_defaults_message} "
  -DZUNDEL_RELEASE_CHECK=ON makes this an error.")
    endif()
  endif()
endif()

if(NOT EXISTS "${ZUNDEL_TRUSTED_ROOTS}")
  message(FATAL_ERROR "ZUNDEL_TRUSTED_ROOTS: no such file '${ZUNDEL_TRUSTED_ROOTS}'")
endif()

if(WIN32)
  set(ZUNDEL_PLATFORM_WORD "windows")
  set(ZUNDEL_EXECUTABLE_NAME "${ZUNDEL_PRODUCT_NAME}.exe")
else()
  set(ZUNDEL_PLATFORM_WORD "linux")
  set(ZUNDEL_EXECUTABLE_NAME "${ZUNDEL_PRODUCT_NAME}")
endif()

# "base/build_settings.h", in a directory of its own: only the libraries and
# tests that read the settings link zundel_build_settings (its functions are
# zundel_base's).
configure_file(${CMAKE_SOURCE_DIR}/src/base/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/settings/base/build_settings.h @ONLY)
add_library(zundel_build_settings INTERFACE)
target_include_directories(zundel_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated/settings)

# Embeds a file as a byte array: zundel_embed(output.cpp input namespace function)
# generates `std::string_view namespace::function()` returning the bytes.
function(zundel_embed output input ns function)
  # GZIP after the four arguments: the bytes are embedded gzip-compressed.
  set(_gzip OFF)
  if("GZIP" IN_LIST ARGN)
    set(_gzip ON)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${ns} -DFUNCTION=${function}
            -DGZIP=${_gzip} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
