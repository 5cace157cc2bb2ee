# Initial cache (cmake -C) of the clang build that serves both the libFuzzer targets and the tests
# under AddressSanitizer and UndefinedBehaviorSanitizer. scripts/test.sh and scripts/fuzz.sh both
# configure build/asan-fuzz with it, so that either reuses what the other built.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# -O1 for the libraries: the fuzz targets need a useful number of executions per second.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "")
# The tests' own code, though, unoptimised: it compiles in about half the time, and it is most of
# this build.
set(TALLOWIN_TEST_COMPILE_OPTIONS -O0 CACHE STRING "")
set(TALLOWIN_FUZZ ON CACHE BOOL "")
