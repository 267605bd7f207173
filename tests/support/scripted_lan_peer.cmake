# The machine's control and data ports as a scripted TCP peer on a loopback address, for the tests
# of the LAN port's wire traffic.
add_library(trv_scripted_lan_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/scripted_lan_peer.cpp)
target_link_libraries(trv_scripted_lan_peer PUBLIC trv_platform Threads::Threads)
