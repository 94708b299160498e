# Warnings are errors on our own code only; third-party headers come in as SYSTEM.
function(brsk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 for i686 Windows reports inlined std::string concatenation as an
  # overlapping copy (-Wrestrict, a false positive of that release).
  if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
