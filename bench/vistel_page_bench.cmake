# The display program's presenter view on the browser engine.
target_link_libraries(vistel_page_bench PRIVATE vistel_core)
target_compile_definitions(vistel_page_bench PRIVATE VISTEL_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples/Vistel")
