# The fuzz build: clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# the core library instrumented for coverage. It builds the fuzz targets, not the tests.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "REELKEEP_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++-16")
endif()

# libstdc++ 12 offers std::expected only to a compiler that announces C++20 concepts in
# full, which clang 16 does not; its own library, libc++ 16, has std::expected.
add_compile_options(-stdlib=libc++ -fsanitize=fuzzer-no-link)
add_link_options(-stdlib=libc++)
set(REELKEEP_SANITIZE ON)
# GoogleTest is built against libstdc++.
set(REELKEEP_TESTS OFF)
