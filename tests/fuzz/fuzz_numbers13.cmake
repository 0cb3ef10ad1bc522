# fuzz_numbers13: the libFuzzer program of the Numbers '13 container and
# message reader (fuzz_numbers13.cpp), built only with KORVID_FUZZ_NUMBERS13
# in a clang build; CI does not run it. Ten minutes from the committed corpus:
#
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang \
#         -DCMAKE_CXX_COMPILER=clang++ -DKORVID_FUZZ_NUMBERS13=ON
#   cmake --build build-fuzz --target fuzz_numbers13
#   mkdir -p build-fuzz/numbers13 && cp tests/fuzz/corpus/numbers13/* build-fuzz/numbers13/
#   ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
#   UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
#     build-fuzz/bin/fuzz_numbers13 -max_total_time=600 -timeout=10 \
#       -rss_limit_mb=2048 -max_len=65536 build-fuzz/numbers13
#
# tests/fuzz/make_numbers13_seeds.py writes the seeds from the fixtures.
find_package(Snappy CONFIG REQUIRED)
find_package(Protobuf REQUIRED)
# The schema's generated code is compiled here too, instrumented with the rest.
set(fuzz_schema_out ${CMAKE_BINARY_DIR}/import/numbers-schema)
set(fuzz_schema_sources)
foreach(name DSNumbers13TSP DSNumbers13TN DSNumbers13TSWP DSNumbers13TSK DSNumbers13TSCE DSNumbers13TST)
  list(APPEND fuzz_schema_sources ${fuzz_schema_out}/${name}.pb.cc)
endforeach()
set_source_files_properties(${fuzz_schema_sources} PROPERTIES COMPILE_OPTIONS -w)
set(fuzz_sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
add_executable(fuzz_numbers13
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_numbers13.cpp
  ${CMAKE_SOURCE_DIR}/import/ds_numbers13_archive.cpp
  ${CMAKE_SOURCE_DIR}/import/ds_numbers13_cells.cpp
  ${CMAKE_SOURCE_DIR}/util/DSError.cpp
  ${fuzz_schema_sources})
add_dependencies(fuzz_numbers13 korvid_numbers_schema)
target_include_directories(fuzz_numbers13 PRIVATE ${CMAKE_SOURCE_DIR}/import ${CMAKE_SOURCE_DIR}/util ${fuzz_schema_out})
target_link_libraries(fuzz_numbers13 PRIVATE protobuf::libprotobuf-lite Snappy::snappy)
target_compile_options(fuzz_numbers13 PRIVATE -g -O1 ${fuzz_sanitizers})
target_link_options(fuzz_numbers13 PRIVATE ${fuzz_sanitizers})
