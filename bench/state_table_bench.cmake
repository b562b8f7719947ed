# Varnel's state table.
target_link_libraries(state_table_bench PRIVATE varnel_core)
target_compile_definitions(state_table_bench PRIVATE ATM_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
