# Debian's usual hardening (what dpkg-buildflags gives with hardening=+all), for every target of
# the builds that are run or shipped: a stack protector, checked string and memory functions,
# read-only relocations bound at start, and position-independent executables. Left out under the
# sanitizers, which bring checks of their own and do not mix with _FORTIFY_SOURCE.
option(TARVELO_HARDEN "Build with Debian's usual hardening flags" ON)
if(TARVELO_HARDEN AND (TARVELO_SANITIZE OR TARVELO_TSAN))
    message(FATAL_ERROR "TARVELO_HARDEN is for builds without sanitizers")
endif()
if(TARVELO_HARDEN)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    # The checked functions need the optimiser; a Debug build has none to check with.
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
