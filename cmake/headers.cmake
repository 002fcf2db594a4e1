# Each library's include path holds its own headers and nothing beside them,
# so that the compiler keeps the dependencies one way as the linker does: a
# library sees the headers of its own folder and of the libraries it links
# (PUBLIC links pass them on), and a header included against the arrows does
# not compile. Sources name headers as "FOLDER/header.h"; a library's include
# directory is one of the build tree's (include/NAME), holding a single link
# NAME -> the folder.

# zundel_headers(TARGET SCOPE NAME DIR [FILE]): TARGET (and, with SCOPE PUBLIC
# or INTERFACE, what links it) includes DIR's headers as "NAME/header.h"; with
# FILE, only that one header of DIR. __FILE__ in those headers names the
# folder in the repository, as in the sources (cmake/shipping.cmake), not the
# link's path in the build tree.
function(zundel_headers target scope name dir)
  set(file "${ARGN}")
  get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  if(file)
    set(include ${CMAKE_BINARY_DIR}/include/${name}-${file})
    file(MAKE_DIRECTORY ${include}/${name})
    file(CREATE_LINK ${dir}/${file} ${include}/${name}/${file} SYMBOLIC)
  else()
    set(include ${CMAKE_BINARY_DIR}/include/${name})
    file(MAKE_DIRECTORY ${include})
    file(CREATE_LINK ${dir} ${include}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${include})
  get_filename_component(parent ${dir} DIRECTORY)
  file(RELATIVE_PATH parent ${CMAKE_SOURCE_DIR} ${parent})
  if(parent)
    string(APPEND parent "/")
  endif()
  target_compile_options(${target} ${scope} "-fmacro-prefix-map=${include}/=${parent}")
endfunction()

# zundel_module_headers(TARGET MODULE): the library TARGET of src/MODULE;
# what links it sees src/MODULE's headers.
function(zundel_module_headers target module)
  zundel_headers(${target} PUBLIC ${module} src/${module})
endfunction()
