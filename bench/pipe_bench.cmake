# Requests over the named-pipe library against raw Unix-domain sockets.
target_link_libraries(pipe_bench PRIVATE platform_conduix)
