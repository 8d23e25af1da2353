# Each source folder adds its files by naming convention, so that a new file
# needs no edit here:
#   foo.cpp          -> korvane_core (or the target given)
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
