# Shared helpers for the module CMake files.

# atm_tests(<name> LIBS <libs...> [SOURCES <extra sources>])
# Builds every tests/*_test.cpp of the calling folder into one test program
# <name>_tests with the common test main, and registers each case with ctest.
function(atm_tests name)
  if(NOT ATM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name}_tests ${_srcs} ${T_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${T_LIBS} atm_test_main GTest::gmock)
  gtest_discover_tests(${name}_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120 ENVIRONMENT "ATM_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# atm_glob_sources(<var>): every src/*.cpp and src/*.c of the calling folder, into <var>.
function(atm_glob_sources out)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
