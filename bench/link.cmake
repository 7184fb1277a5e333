# Link: commit-to-peer latency (run through bench/link_latency.sh, inside a private network namespace).
add_executable(link_latency_probe ${CMAKE_CURRENT_LIST_DIR}/link_latency_probe.cpp)
target_link_libraries(link_latency_probe PRIVATE ostinel_engine link_peer_lib)
ostinel_warnings(link_latency_probe)
