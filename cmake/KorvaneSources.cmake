# Each source folder adds its files by naming convention, so that a new file
# needs no edit here:
#   foo.cpp          -> the folder's own target
#   foo_test.cpp     -> korvane_tests
#   foo_win.cpp      -> only in the Windows build, foo_posix.cpp only elsewhere
# Subfolders are not looked at: each engine of src/shell lists its own files.
function(korvane_add_sources target)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_file IN LISTS _all)
    get_filename_component(_name ${_file} NAME_WE)
    if(WIN32 AND _name MATCHES "_posix(_test)?$")
      continue()
    endif()
    if(NOT WIN32 AND _name MATCHES "_win(_test)?$")
      continue()
    endif()
    if(_name MATCHES "_test$")
      if(KORVANE_BUILD_TESTS)
        target_sources(korvane_tests PRIVATE ${_file})
      endif()
    else()
      target_sources(${target} PRIVATE ${_file})
    endif()
  endforeach()
endfunction()

# Makes the headers of the current source folder reachable as "<prefix>/x.h"
# (prefix: the folder's name, or PREFIX) by `target` and by whatever links
# it, and by nothing else. The include root is a folder of the build tree
# holding links to the folder's own headers, one by one: adding src/ itself
# would let a lower layer include an upper one unnoticed, and a link to the
# whole folder would show its subfolders too (the engines of src/shell, which
# are targets above it).
function(korvane_expose_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "PREFIX" "")
  get_filename_component(_prefix ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(_arg_PREFIX)
    set(_prefix ${_arg_PREFIX})
  endif()
  string(REPLACE "/" "_" _root_name ${_prefix})
  set(_root ${CMAKE_BINARY_DIR}/include/${_root_name})
  set(_links ${_root}/${_prefix})
  # A build tree made before the links went file by file has one link to the
  # whole folder here: writing into it would write into the sources.
  if(IS_SYMLINK ${_links})
    file(REMOVE ${_links})
  endif()
  file(REMOVE_RECURSE ${_links})
  file(MAKE_DIRECTORY ${_links})
  file(GLOB _files LIST_DIRECTORIES false CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  foreach(_file IN LISTS _files)
    get_filename_component(_name ${_file} NAME)
    file(CREATE_LINK ${_file} ${_links}/${_name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${_root})
endfunction()

# korvane_add_layer(<name> [LINKS <lower targets>...]) makes korvane_<name>
# from the current source folder: it links only the layers given, which are
# below it, and shows its headers only to the layers that link it.
function(korvane_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "LINKS")
  add_library(korvane_${name} STATIC)
  korvane_expose_headers(korvane_${name})
  target_link_libraries(korvane_${name} PUBLIC ${_arg_LINKS})
  korvane_add_sources(korvane_${name})
endfunction()
