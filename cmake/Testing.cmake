include(GoogleTest)

# kelvo_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|system ...] [ENV VAR=value ...]
#                [TIMEOUT seconds] [MAIN plain|qt|gui] [WHOLE [LOOPBACK_ONLY]])
# Builds one GoogleTest executable and registers its cases with CTest, labelled (default "unit").
# MAIN picks the main(): plain (no Qt), qt (QCoreApplication, the default) or gui (QApplication).
# Every case runs offscreen with its own temporary XDG folders (set up by the test support library).
# WHOLE registers the executable as one CTest test instead of one per case (for suites that share
# an expensive fixture such as a running X server); the test main prints a line when cases skipped
# and none failed, and CTest reports the test as skipped then, never as passed. LOOPBACK_ONLY runs
# such an executable in a network namespace with only the loopback interface
# (tests/support/loopback-only.sh): for system tests that start the real app, which must never
# reach the internet (a model download from the public hub, a cloud request).
function(kelvo_add_test name)
  cmake_parse_arguments(T "WHOLE;LOOPBACK_ONLY" "TIMEOUT;MAIN" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_MAIN)
    set(T_MAIN qt)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock kelvo_test_main_${T_MAIN}
                        kelvo_warnings)
  set(_env QT_QPA_PLATFORM=offscreen KELVO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data
      KELVO_SHARED_DIR=${KELVO_SHARED_DIR} ${T_ENV})
  if(T_WHOLE)
    if(T_LOOPBACK_ONLY)
      add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/loopback-only.sh $<TARGET_FILE:${name}>)
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${_env}"
                         SKIP_REGULAR_EXPRESSION "kelvo-test-main: [0-9]+ of [0-9]+ cases skipped, none failed")
  else()
    # The discovered tests' properties pass through a generated script: keep the variable list as
    # one value (escaped separators), or only its first entry would reach ENVIRONMENT.
    string(REPLACE ";" "\\;" _env_escaped "${_env}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${_env_escaped}")
  endif()
endfunction()
