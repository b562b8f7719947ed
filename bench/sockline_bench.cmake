# The network library's framed messages against plain sockets.
target_link_libraries(sockline_bench PRIVATE sockline_objs)
