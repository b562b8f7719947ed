# Shared helpers for the module CMake files.

# atm_discover_tests(<target> TIMEOUT <seconds> [ENGINE_TESTS <gtest filter>])
# Registers each case of the test program <target> with ctest. The cases that
# ENGINE_TESTS matches start the browser engine: each takes an engine slot.
function(atm_discover_tests target)
  cmake_parse_arguments(D "" "TIMEOUT;ENGINE_TESTS" "" ${ARGN})
  set(_env "ATM_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(NOT D_ENGINE_TESTS)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${D_TIMEOUT} ENVIRONMENT "${_env}")
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_FILTER "-${D_ENGINE_TESTS}" TEST_LIST ${target}_OTHERS
    PROPERTIES TIMEOUT ${D_TIMEOUT} ENVIRONMENT "${_env}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_FILTER "${D_ENGINE_TESTS}" TEST_LIST ${target}_ENGINE
    PROPERTIES TIMEOUT ${D_TIMEOUT} ENVIRONMENT "${_env}" RESOURCE_GROUPS "browser_engine:1")
endfunction()

# atm_tests(<name> LIBS <libs...> [SOURCES <extra sources>] [ENGINE_TESTS <gtest filter>])
# Builds every tests/*_test.cpp of the calling folder into one test program
# <name>_tests with the common test main, and registers each case with ctest.
function(atm_tests name)
  if(NOT ATM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "ENGINE_TESTS" "LIBS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name}_tests ${_srcs} ${T_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${T_LIBS} atm_test_main GTest::gmock)
  atm_discover_tests(${name}_tests TIMEOUT 120 ENGINE_TESTS "${T_ENGINE_TESTS}")
endfunction()

# atm_glob_sources(<var>): every src/*.cpp and src/*.c of the calling folder, into <var>.
function(atm_glob_sources out)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# atm_unity_tests(<dir>): the test programs under <dir> compile their test
# files in batches (one GoogleTest parse per batch instead of per file).
function(atm_unity_tests dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${_targets})
    get_target_property(_libs ${t} LINK_LIBRARIES)
    if(_libs AND "atm_test_main" IN_LIST _libs)
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ATM_UNITY_BATCH})
      # Fixtures in an anonymous namespace read as header types once included.
      target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${_subs})
    atm_unity_tests(${s})
  endforeach()
endfunction()
