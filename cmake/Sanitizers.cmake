# KELVO_SANITIZE=address;undefined (or thread) instruments every target.
set(KELVO_SANITIZE "" CACHE STRING "Sanitizers to enable, e.g. address;undefined or thread")
if(KELVO_SANITIZE)
  list(JOIN KELVO_SANITIZE "," _kelvo_san)
  add_compile_options(-fsanitize=${_kelvo_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_kelvo_san})
  # clang's function-type check (part of "undefined") cannot be emitted for the split parts of a
  # coroutine in clang 14 ("Cannot represent a difference across sections"); the QCoro code of the
  # AI and transcription layers needs it off. It only checks calls through mistyped C function
  # pointers.
  if("undefined" IN_LIST KELVO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# Fuzz builds (clang only) instrument every target for coverage, so libFuzzer sees the libraries'
# branches too; the fuzz targets themselves add -fsanitize=fuzzer.
if(KELVO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KELVO_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
