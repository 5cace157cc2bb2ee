# Test registration shared by every folder.
#
#   tallowin_add_test(NAME <ctest name> TARGET <executable>
#                     [FILTER <gtest filter>] [WINDOW] [PORTS] [LABELS <label>...])
#
# WINDOW runs the test under `xvfb-run -a` (a private X display per test process).
# PORTS is for tests that bind the studio's fixed UDP ports (30013 to 30020, 30030) or run the
# studio: the test runs through TALLOWIN_PRIVATE_NETWORK, in a network namespace of its own with
# the loopback up, so that a studio or another test run elsewhere on the machine cannot take its
# ports; where no namespace can be had, that script names a taken port instead of running the
# test. PORTS tests are also serialised with each other, for machines without namespaces.
# LABELS "concurrency" marks the tests that the ThreadSanitizer build runs.
#
# TALLOWIN_PRIVATE_NETWORK (scripts/private-network.sh) is the one way to run anything in such a
# private network; use it for any other command that needs the studio's ports, e.g. in add_test:
#   COMMAND ${TALLOWIN_PRIVATE_NETWORK} ${TALLOWIN_XVFB_RUN} -a $<TARGET_FILE:tallowin_studio>
# or by hand: scripts/private-network.sh ctest --test-dir build/dev -R app
set(TALLOWIN_PRIVATE_NETWORK ${CMAKE_CURRENT_LIST_DIR}/../scripts/private-network.sh)
get_filename_component(TALLOWIN_PRIVATE_NETWORK ${TALLOWIN_PRIVATE_NETWORK} ABSOLUTE)
if(TALLOWIN_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  find_program(TALLOWIN_XVFB_RUN xvfb-run)
  # The executables of the tests labelled "concurrency": the ThreadSanitizer build builds only
  # these (cmake --build <dir> --target concurrency_tests).
  add_custom_target(concurrency_tests)
endif()

# Compile options of the test executables' own code only, after the build type's flags (e.g.
# -O0): in the test command most of the compile time goes to the tests' own code, which checks
# the libraries built as configured but needs no optimiser itself.
set(TALLOWIN_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of the test executables")

function(tallowin_add_test_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${TALLOWIN_TEST_COMPILE_OPTIONS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
endfunction()

function(tallowin_add_test)
  cmake_parse_arguments(ARG "WINDOW;PORTS" "NAME;TARGET;FILTER" "LABELS" ${ARGN})
  set(cmd $<TARGET_FILE:${ARG_TARGET}>)
  if(ARG_FILTER)
    list(APPEND cmd --gtest_filter=${ARG_FILTER})
  endif()
  if(ARG_WINDOW AND TALLOWIN_XVFB_RUN)
    set(cmd ${TALLOWIN_XVFB_RUN} -a -s "-screen 0 1600x1000x24 -noreset" ${cmd})
  endif()
  if(ARG_PORTS)
    set(cmd ${TALLOWIN_PRIVATE_NETWORK} ${cmd})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${cmd} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(env "")
  if(TALLOWIN_SANITIZE STREQUAL "tsan")
    list(APPEND env
         "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  elseif(TALLOWIN_SANITIZE STREQUAL "asan-ubsan")
    list(APPEND env
         "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  if(ARG_PORTS)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK studio_udp_ports)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
    if("concurrency" IN_LIST ARG_LABELS)
      add_dependencies(concurrency_tests ${ARG_TARGET})
    endif()
  endif()
endfunction()
