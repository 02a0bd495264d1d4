# KELVO_SANITIZE=address;undefined (or thread) instruments every target.
set(KELVO_SANITIZE "" CACHE STRING "Sanitizers to enable, e.g. address;undefined or thread")
if(KELVO_SANITIZE)
  list(JOIN KELVO_SANITIZE "," _kelvo_san)
  add_compile_options(-fsanitize=${_kelvo_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_kelvo_san})
endif()
