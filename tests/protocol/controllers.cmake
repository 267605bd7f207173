# The USB controller against the simulated machine program over the simulator channel, with the
# machine queues of a private scheduler.
trv_add_test(usb_controller_tests
  LABELS end-to-end
  SOURCES usb_controller_test.cpp
  LIBS trv_controllers trv_private_cupsd trv_machine_process)

# The LAN controller against the simulated machine program's TCP end on loopback addresses
# 127.0.32.x, reached through a private scheduler's network queues.
trv_add_test(lan_controller_tests
  LABELS end-to-end
  SOURCES lan_controller_test.cpp
  LIBS trv_controllers trv_private_cupsd trv_machine_process trv_machine trv_resources)
