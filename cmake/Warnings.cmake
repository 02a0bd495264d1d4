# Project-wide warning flags as an interface target; every first-party target links it.
add_library(kelvo_warnings INTERFACE)
target_compile_options(kelvo_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers>
  $<$<BOOL:${KELVO_WERROR}>:-Werror>)
