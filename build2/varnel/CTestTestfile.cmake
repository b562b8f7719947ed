# CMake generated Testfile for 
# Source directory: /work/wt/vistel/varnel
# Build directory: /work/wt/vistel/build2/varnel
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/vistel/build2/varnel/varnel_app_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_base_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_cash_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_emv_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_generic_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_print_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_screen_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_states_tests[1]_include.cmake")
include("/work/wt/vistel/build2/varnel/varnel_trans_tests[1]_include.cmake")
