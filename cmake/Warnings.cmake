# Project-wide compile settings, applied per target.

# Warnings, errors with TARVELO_WERROR: every target of ours, the benchmark's plain C client too.
# A conversion that can change a value is written out (static_cast) or avoided by the right type.
add_library(tarvelo_warnings INTERFACE)
target_compile_options(tarvelo_warnings INTERFACE -Wall -Wextra -Wpedantic
                       -Wshadow -Wconversion -Wsign-conversion
                       $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor
                       -Woverloaded-virtual>
                       $<$<BOOL:${TARVELO_WERROR}>:-Werror>)

# AddressSanitizer and UndefinedBehaviorSanitizer with TARVELO_SANITIZE: the programs, the driver,
# its worker and the tests; not what stands for an outside client or is preloaded into others.
add_library(tarvelo_sanitizer INTERFACE)
if(TARVELO_SANITIZE)
    target_compile_options(tarvelo_sanitizer INTERFACE -fsanitize=address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(tarvelo_sanitizer INTERFACE -fsanitize=address,undefined)
endif()
# ThreadSanitizer with TARVELO_TSAN, on the same targets; it cannot share a process with
# AddressSanitizer.
if(TARVELO_TSAN)
    if(TARVELO_SANITIZE)
        message(FATAL_ERROR "TARVELO_TSAN and TARVELO_SANITIZE exclude each other")
    endif()
    target_compile_options(tarvelo_sanitizer INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(tarvelo_sanitizer INTERFACE -fsanitize=thread)
endif()
