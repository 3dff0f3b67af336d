# Fails when a test of the build at BUILD_DIR carries none of the labels
# unit, import, e2e and fuzz, naming each such test: a test without one
# would run in no test preset. Run by CTest with -DCTEST=... -DBUILD_DIR=...
execute_process(COMMAND ${CTEST} -N --label-exclude "^(unit|import|e2e|fuzz)$"
  WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed with ${status}: ${errors}")
endif()
string(REGEX MATCH "Total Tests: ([0-9]+)" total "${listing}")
if(NOT total)
  message(FATAL_ERROR "ctest -N printed no total:\n${listing}")
endif()
set(count ${CMAKE_MATCH_1})
if(NOT count EQUAL 0)
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" unlabelled "${listing}")
  list(JOIN unlabelled "\n" unlabelled)
  message(FATAL_ERROR "${count} tests without one of the labels unit, import, e2e, fuzz:\n${unlabelled}")
endif()
