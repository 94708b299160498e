# brsk_platform_library(NAME)
# One of the host platform's libraries: a shared library of its own, so that every module
# of the process shares its state, exporting only its C interface (NAME.dll on Windows,
# libNAME.so elsewhere). The sources are the directory's *.cpp files.
function(brsk_platform_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  string(TOUPPER "${name}_BUILD" build_define)
  target_compile_definitions(${name} PRIVATE ${build_define})
  target_link_libraries(${name} PRIVATE rtl)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    # Only the C interface leaves the library; the run-time layer inside stays private.
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
  brsk_warnings(${name})
endfunction()
