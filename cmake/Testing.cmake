# brsk_add_test(NAME SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; its cases are discovered when the tests run, so a
# cross build with an emulator lists them the same way.
function(brsk_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  brsk_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(WIN32)
    # Windows finds a program's DLLs beside it: copy the project's own there.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E $<IF:$<BOOL:$<TARGET_RUNTIME_DLLS:${name}>>,copy_if_different,true>
              $<TARGET_RUNTIME_DLLS:${name}> $<TARGET_FILE_DIR:${name}>
      COMMAND_EXPAND_LISTS)
  endif()
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # Every test program, for the run of each one whole (scripts/test-whole).
  set_property(GLOBAL APPEND PROPERTY BRSK_TEST_PROGRAMS "$<TARGET_FILE:${name}>")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
