add_executable(bench_analysis ${CMAKE_CURRENT_LIST_DIR}/analysis_bench.cpp)
target_link_libraries(bench_analysis PRIVATE ostinel_analysis benchmark::benchmark)
ostinel_warnings(bench_analysis)
