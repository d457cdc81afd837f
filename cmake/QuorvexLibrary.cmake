# quorvex_library(<target> DEPS <libs...>)
# Builds every .cpp of the calling folder into one static library whose
# headers are included by their path from the repository root.
function(quorvex_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder whose first unit has not landed yet: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  quorvex_build_faster(${target} PCH quorvex_pch)
endfunction()

# The test programs that run longest (they read the corpus and cross-check what they write with
# other readers), longest first. CTest runs each as several shards (GoogleTest's own sharding, one
# process per shard) and starts them first, so that a run on few cores neither ends waiting for one
# of them alone nor lets one program reach the per-test timeout. app_tests is here for one case
# that writes the largest XLS file the converter allows, over a minute unoptimised: started last,
# it alone would keep a two-core run waiting.
set(QUORVEX_LONG_TESTS workbook_api_tests workbook_xlsx_tests app_tests parsing_tests window_tests)
set(QUORVEX_LONG_TEST_SHARDS 8)

# quorvex_test(<target> [QT] DEPS <libs...>)
# One GoogleTest program per test folder. QT marks a program built with Qt's options
# (position-independent code), which cannot read the other programs' precompiled header.
function(quorvex_test target)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_QT)
    quorvex_build_faster(${target})
  else()
    quorvex_build_faster(${target} PCH quorvex_test_pch)
  endif()
  # One CTest entry per program: starting a sanitized process per test case would cost more than
  # the cases themselves. A failing case is named in the program's output.
  list(FIND QUORVEX_LONG_TESTS ${target} rank)
  if(rank LESS 0)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    return()
  endif()
  math(EXPR cost "1000 - 100 * ${rank}")
  math(EXPR last "${QUORVEX_LONG_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    set(name ${target}_${number}of${QUORVEX_LONG_TEST_SHARDS})
    add_test(NAME ${name} COMMAND ${target} --gtest_brief=1 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES COST ${cost} ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${QUORVEX_LONG_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()
