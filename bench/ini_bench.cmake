# INI reads and writes of the platform layer against plain file reads.
target_compile_definitions(ini_bench PRIVATE ATM_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
