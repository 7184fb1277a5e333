# Adds each module folder below the current source dir that has a CMakeLists.txt
# (the window only when OSTINEL_BUILD_UI is on).
function(ostinel_add_module_dirs)
  foreach(dir analysis tracking arena engine ui app tools)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      continue()
    endif()
    if(dir STREQUAL "ui" AND NOT OSTINEL_BUILD_UI)
      continue()
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
