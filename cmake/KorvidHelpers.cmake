include_guard(GLOBAL)

find_package(GTest REQUIRED)
include(GoogleTest)
include(KorvidFuzz)

# korvid_add_gtest(NAME <target> LABEL <folder> SOURCES <files...>
#                  [LIBS <targets...>] [ENVIRONMENT <VAR=value...>] [TIMEOUT <s>]
#                  [PROPERTIES <name value...>])
# A GoogleTest program whose cases are registered one by one with ctest,
# labelled with the subsystem folder it tests. Qt runs offscreen; tests run
# in the C locale unless they set their own, and a hook called before it is
# installed aborts the test (KORVID_STRICT_HOOKS).
function(korvid_add_gtest)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    KORVID_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    KORVID_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    KORVID_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # The discovered tests' ENVIRONMENT property keeps only its first
  # variable (CMake splits the list when it writes the tests), so every case
  # runs, and is listed, under env(1) with the whole environment instead.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;KORVID_STRICT_HOOKS=1;KORVID_STRICT_KEYS=1;${T_ENVIRONMENT}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES
      LABELS ${T_LABEL}
      TIMEOUT ${T_TIMEOUT}
      ${T_PROPERTIES})
endfunction()
