# Warnings on for the project's own targets: ostinel_warnings(target)
function(ostinel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual)
  if(OSTINEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
