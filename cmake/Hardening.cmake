# The hardening Debian builds its own packages with (dpkg-buildflags, with
# bindnow): checked string and memory functions where the compiler can see
# the sizes, a stack protector, and a GOT that is read-only once the program
# has started. Left out of the sanitizer and fuzzer builds, whose checks the
# fortified functions would bypass, and of the Windows build.
if(NOT WIN32 AND NOT KORVANE_BUILD_FUZZERS AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  # Fortified functions need the optimizer; a Debug build would only warn.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
