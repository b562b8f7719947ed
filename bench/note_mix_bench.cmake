# The note mix of Varnel's cash-unit model.
target_link_libraries(note_mix_bench PRIVATE varnel_core)
