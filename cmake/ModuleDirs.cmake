# Adds the named module folders below the current source dir; "ui" only when OSTINEL_BUILD_UI is on.
function(ostinel_add_module_dirs)
  foreach(dir ${ARGN})
    if(dir STREQUAL "ui" AND NOT OSTINEL_BUILD_UI)
      continue()
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
