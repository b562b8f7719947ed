# The whole terminal through the program tests' harness: Varnel, HLX, the
# test host and the stand-ins from a laid-out install tree.
if(NOT TARGET GTest::gtest)
  find_package(GTest REQUIRED)
endif()
find_package(nlohmann_json 3 REQUIRED)
target_sources(terminal_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/testing/test_support.cpp)
target_include_directories(terminal_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/testing
                           ${PROJECT_SOURCE_DIR}/varnel ${PROJECT_SOURCE_DIR}/tools/testhost/tests)
target_link_libraries(terminal_bench PRIVATE platform_sim screen_pictures GTest::gtest nlohmann_json::nlohmann_json)
foreach(peer Varnel HLX testhost DisplayStandIn ControlApp Vigilor rasdial)
  if(TARGET ${peer})
    add_dependencies(terminal_bench ${peer})
  endif()
endforeach()
