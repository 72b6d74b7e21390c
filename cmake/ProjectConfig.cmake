# One interface target carries the language standard, warnings and Qt strictness;
# every target of the tree links it.
add_library(project_config INTERFACE)
target_compile_features(project_config INTERFACE cxx_std_20)
target_compile_options(project_config INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(project_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH)

# Adds a GoogleTest executable beside its module and registers its cases with CTest.
# GUI tests run on the offscreen platform so they need no display.
# QT_MAIN gives the test a QApplication (windows, timers, queued calls).
function(add_module_test name)
  cmake_parse_arguments(T "QT_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE project_config uikit_testmain ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE project_config GTest::gtest GTest::gtest_main ${T_LIBS})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Sanitizer build of the whole tree (own build folder, see .ci/run): any report fails the test
# that caused it.
option(LOCKBENCH_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(LOCKBENCH_SANITIZE)
  # -O1 (after the build type's -O3) keeps stack traces readable and the build quicker.
  add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzing build (clang, own build folder, see scripts/fuzz.sh): libraries are instrumented for
# coverage and the targets in fuzz/ link libFuzzer's driver.
option(LOCKBENCH_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(LOCKBENCH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LOCKBENCH_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
