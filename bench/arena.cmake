# bench_arena: round trip of a tempo write to the Arena test double on loopback.
add_executable(bench_arena ${CMAKE_CURRENT_LIST_DIR}/arena_bench.cpp)
target_link_libraries(bench_arena PRIVATE ostinel_arena arena_double_lib benchmark::benchmark)
ostinel_warnings(bench_arena)
