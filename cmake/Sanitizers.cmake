if(BRSK_SANITIZE)
  add_compile_options(-fsanitize=${BRSK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${BRSK_SANITIZE})
endif()
