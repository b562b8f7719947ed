# Outside libraries that varnel_core links.
find_package(OpenSSL REQUIRED)
target_link_libraries(varnel_core PUBLIC OpenSSL::Crypto)
target_link_libraries(varnel_core PUBLIC platform_holdwell platform_markup)
target_link_libraries(varnel_core PUBLIC platform_mfc platform_conduix platform_lexidel platform_wardel platform_ledgeo
  platform_panemux)
target_link_libraries(varnel_core PUBLIC KIB_IDC)
# FreeType draws the glyphs of the receipt canvas.
find_package(Freetype REQUIRED)
target_link_libraries(varnel_core PUBLIC Freetype::Freetype)
# The printing tests compare bitmap receipts with golden images.
function(varnel_print_tests_setup)
  if(TARGET varnel_print_tests)
    target_compile_definitions(varnel_print_tests PRIVATE
      ATM_PRINT_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/varnel/print/tests/golden")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL varnel_print_tests_setup)
# The voice XML conversion reads the host's XML with tinyxml2.
find_package(tinyxml2 CONFIG QUIET)
if(TARGET tinyxml2::tinyxml2)
  target_link_libraries(varnel_core PUBLIC tinyxml2::tinyxml2)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
  target_link_libraries(varnel_core PUBLIC PkgConfig::TINYXML2)
endif()
# The buffer validation state matches its rules with PCRE2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(varnel_core PUBLIC PkgConfig::PCRE2)
target_link_libraries(varnel_core PUBLIC platform_emv_kernel)
# The chip card tests load the simulated chip card files of the source tree.
function(varnel_emv_tests_setup)
  foreach(t varnel_emv_tests varnel_states_tests)
    if(TARGET ${t})
      target_compile_definitions(${t} PRIVATE ATM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      target_link_libraries(${t} PRIVATE platform_sim)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL varnel_emv_tests_setup)
