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

# Precompiled headers. Every unit of a kind of target reuses one header built
# once (the compile options are the same throughout the tree): the standard
# library for libraries and programs, with GoogleTest for the test programs.
set(ATM_PCH_HEADERS
  <algorithm> <atomic> <cctype> <chrono> <condition_variable> <cstdarg> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <filesystem> <fstream> <functional> <list> <map> <memory> <mutex> <set> <sstream>
  <string> <thread> <vector>)
set(ATM_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${ATM_PCH_HEADERS})

# atm_pch_owner(<name> <kind> <headers...>): the target that builds a header;
# kind EXECUTABLE (position-independent executable code) or OBJECT (library code).
function(atm_pch_owner name kind)
  set(_src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(kind STREQUAL "EXECUTABLE")
    file(WRITE ${_src} "int main() { return 0; }\n")
    add_executable(${name} ${_src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
  else()
    file(WRITE ${_src} "void atm_pch_unit() {}\n")
    add_library(${name} OBJECT ${_src})
  endif()
  target_precompile_headers(${name} PRIVATE ${ARGN})
  atm_pch_warn(${name})
endfunction()

# A header that cannot be used (other options) is a warning, not a slow build.
function(atm_pch_warn t)
  target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Winvalid-pch>)
endfunction()

# atm_compile_units(<dir>): every library and program under <dir> reuses its
# kind's precompiled header (with ATM_PCH); the test programs, with ATM_UNITY_BATCH above 0,
# compile their test files in batches.
function(atm_compile_units dir)
  if(ATM_PCH AND NOT TARGET atm_lib_pch)
    atm_pch_owner(atm_lib_pch OBJECT ${ATM_PCH_HEADERS})
    atm_pch_owner(atm_exe_pch EXECUTABLE ${ATM_PCH_HEADERS})
    if(ATM_TESTS)
      atm_pch_owner(atm_test_pch EXECUTABLE ${ATM_TEST_PCH_HEADERS})
      target_link_libraries(atm_test_pch PRIVATE GTest::gmock GTest::gtest)
      atm_test_unit_flags(atm_test_pch)
    endif()
  endif()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${_targets})
    if(t MATCHES "^atm_(lib|exe|test)_pch$")
      continue()
    endif()
    get_target_property(_type ${t} TYPE)
    get_target_property(_libs ${t} LINK_LIBRARIES)
    set(_pch "")
    if(_type STREQUAL "EXECUTABLE" AND _libs AND "atm_test_main" IN_LIST _libs)
      set(_pch atm_test_pch)
      atm_test_unit_flags(${t})
    elseif(_type STREQUAL "EXECUTABLE")
      set(_pch atm_exe_pch)
    elseif(_type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set(_pch atm_lib_pch)
    endif()
    if(ATM_PCH AND _pch)
      target_precompile_headers(${t} REUSE_FROM ${_pch})
      atm_pch_warn(${t})
    endif()
  endforeach()
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${_subs})
    atm_compile_units(${s})
  endforeach()
endfunction()

# The options of a test program's units (the same for its header's owner).
function(atm_test_unit_flags t)
  if(ATM_UNITY_BATCH GREATER 0)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ATM_UNITY_BATCH})
    # Fixtures in an anonymous namespace read as header types once included.
    target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
