# Offline run: a decode-only pass beside `ostinel --test`; bench/offline_rtf.sh prints the figures.
if(TARGET ostinel_audio_file)
  add_executable(ostinel_decode_bench ${CMAKE_CURRENT_LIST_DIR}/app_decode_only.cpp)
  target_link_libraries(ostinel_decode_bench PRIVATE ostinel_audio_file)
  ostinel_finds_modules(ostinel_decode_bench)
  ostinel_warnings(ostinel_decode_bench)
endif()
