# Outside libraries that varnel_core links.
find_package(OpenSSL REQUIRED)
target_link_libraries(varnel_core PUBLIC OpenSSL::Crypto)
target_link_libraries(varnel_core PUBLIC platform_holdwell platform_markup)
target_link_libraries(varnel_core PUBLIC platform_mfc platform_conduix platform_lexidel platform_wardel)
target_link_libraries(varnel_core PUBLIC KIB_IDC)
