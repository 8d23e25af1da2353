# Each source folder adds its files by naming convention, so that a new file
# needs no edit here:
#   foo.cpp          -> the folder's own target
#   foo_test.cpp     -> korvane_tests
#   foo_win.cpp      -> only in the Windows build, foo_posix.cpp only elsewhere
#   foo_gtk.cpp      -> left to the shell's own CMakeLists
function(korvane_add_sources target)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_file IN LISTS _all)
    get_filename_component(_name ${_file} NAME_WE)
    if(_name MATCHES "_gtk(_test)?$")
      continue()
    endif()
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

# Makes the headers of the current source folder reachable as "<folder>/x.h"
# by `target` and by whatever links it, and by nothing else. The include root
# is a folder of the build tree holding one link to the source folder: adding
# src/ itself would let a lower layer include an upper one unnoticed.
function(korvane_expose_headers target)
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(_root ${CMAKE_BINARY_DIR}/include/${_folder})
  file(MAKE_DIRECTORY ${_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_root}/${_folder} SYMBOLIC)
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
