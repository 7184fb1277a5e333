# Warnings on for the project's own targets: ostinel_warnings(target)
function(ostinel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual
    # GCC 12 warns for every field a designated initialiser leaves to its default.
    -Wno-missing-field-initializers)
  if(OSTINEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
