# The hardening a Debian package build gets from dpkg-buildflags (hardening=+all): stack
# protector, format-string checks, fortified libc calls in optimised builds, and full RELRO with
# immediate binding. Off for sanitizer and fuzz builds, which bring their own instrumentation.
option(KELVO_HARDENING "Build with the usual distribution hardening flags" ON)
if(KELVO_HARDENING AND NOT KELVO_SANITIZE AND NOT KELVO_BUILD_FUZZ)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # _FORTIFY_SOURCE needs optimisation; Debug builds leave it out.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
