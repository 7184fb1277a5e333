add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
target_link_libraries(bench_engine PRIVATE ostinel_engine ostinel_groove benchmark::benchmark)
ostinel_warnings(bench_engine)

add_executable(engine_live_probe ${CMAKE_CURRENT_LIST_DIR}/engine_live_probe.cpp)
target_link_libraries(engine_live_probe PRIVATE ostinel_engine)
ostinel_warnings(engine_live_probe)
