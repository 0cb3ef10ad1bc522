include_guard(GLOBAL)

# ds_add_fuzz_target(<name> <source> [LIBS <targets...>])
# A fuzz target: <source> defines LLVMFuzzerTestOneInput. Every build makes
# replay_<name>, which feeds the committed corpus (tests/fuzz/corpus/<name>)
# and every input that once failed (tests/fuzz/failed/<name>) to that entry,
# registered as the ctest test fuzz_replay_<name> (label fuzz). A build with
# KORVID_FUZZ also makes fuzz_<name>, the libFuzzer program that
# tests/fuzz/run-fuzz runs.
function(ds_add_fuzz_target name source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  set(fuzz_dir ${CMAKE_SOURCE_DIR}/tests/fuzz)
  # The replay driver is compiled once for every target.
  if(NOT TARGET fuzz_replay_main)
    add_library(fuzz_replay_main OBJECT ${fuzz_dir}/replay_main.cpp)
  endif()
  add_executable(replay_${name} ${source} $<TARGET_OBJECTS:fuzz_replay_main>)
  target_link_libraries(replay_${name} PRIVATE fuzz_support ${F_LIBS})
  add_test(NAME fuzz_replay_${name}
    COMMAND replay_${name} ${fuzz_dir}/corpus/${name} ${fuzz_dir}/failed/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz TIMEOUT 900
    ENVIRONMENT "LC_ALL=C.UTF-8;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  if(KORVID_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_link_libraries(fuzz_${name} PRIVATE fuzz_support ${F_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
