# Debian's hardening for release builds: fortified libc calls (which need
# optimisation), a strong stack protector, stack-clash probes, a read-only
# relocation table bound at start (relro, now) and position-independent
# executables. Set for every target of the tree; the sanitizer build and Debug
# builds keep their own flags. ORVANTA_HARDENING_COMPILE / _LINK hold the flags for
# targets that set their own options (the web extension).
set(ORVANTA_HARDENING_COMPILE)
set(ORVANTA_HARDENING_LINK)
if(NOT ORVANTA_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(ORVANTA_HARDENING_COMPILE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
    -fstack-clash-protection)
  set(ORVANTA_HARDENING_LINK -Wl,-z,relro,-z,now)
  add_compile_options(${ORVANTA_HARDENING_COMPILE})
  add_link_options(${ORVANTA_HARDENING_LINK})
endif()
