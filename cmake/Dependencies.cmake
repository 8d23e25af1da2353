# Third-party libraries, as Debian packages them. The cross build must not see
# the host's /usr/include, so header-only libraries are exposed through a
# folder that holds nothing else.

find_path(KORVANE_NLOHMANN_INCLUDE nlohmann/json.hpp
  PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_korvane_json_dir ${CMAKE_BINARY_DIR}/third_party/json)
file(MAKE_DIRECTORY ${_korvane_json_dir})
file(CREATE_LINK ${KORVANE_NLOHMANN_INCLUDE}/nlohmann ${_korvane_json_dir}/nlohmann SYMBOLIC)
add_library(korvane_json INTERFACE)
target_include_directories(korvane_json SYSTEM INTERFACE ${_korvane_json_dir})
add_library(korvane::json ALIAS korvane_json)

if(KORVANE_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest as source for other targets.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
    add_library(korvane::gtest ALIAS gtest)
    add_library(korvane::gtest_main ALIAS gtest_main)
  else()
    find_package(GTest REQUIRED)
    add_library(korvane::gtest ALIAS GTest::gtest)
    add_library(korvane::gtest_main ALIAS GTest::gtest_main)
  endif()
endif()
