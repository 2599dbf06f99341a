# Warnings as errors for our own targets.
function(skarvlin_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-cast-function-type)
endfunction()
