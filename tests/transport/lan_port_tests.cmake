# The LAN one-shot port against a scripted peer on loopback addresses 127.0.10.x.
trv_add_test(lan_one_shot_port_tests
  LABELS unit
  SOURCES lan_one_shot_port_test.cpp
  LIBS trv_transport trv_scripted_lan_peer)

# Two ports of one address meeting at the access lock from two threads, and replies that never
# come: real waits of a few hundred milliseconds.
trv_add_test(lan_one_shot_port_lock_tests
  LABELS process
  SOURCES lan_one_shot_port_lock_test.cpp
  LIBS trv_transport trv_scripted_lan_peer)
