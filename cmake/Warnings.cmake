# Project-wide compile settings, applied per target.
add_library(tarvelo_warnings INTERFACE)
target_compile_options(tarvelo_warnings INTERFACE -Wall -Wextra -Wpedantic
                       $<$<BOOL:${TARVELO_WERROR}>:-Werror>)
if(TARVELO_SANITIZE)
    target_compile_options(tarvelo_warnings INTERFACE -fsanitize=address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(tarvelo_warnings INTERFACE -fsanitize=address,undefined)
endif()
