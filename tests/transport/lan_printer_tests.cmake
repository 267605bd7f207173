# The LAN printer-queue port, each case against a private scheduler of its own.
trv_add_test(lan_printer_port_tests
  LABELS process
  SOURCES lan_printer_port_test.cpp
  LIBS trv_transport trv_private_cupsd trv_scripted_lan_peer trv_test_support)

# The command protocol over both LAN ports against the simulated machine program, with images sent
# through a private scheduler's network queue.
trv_add_test(lan_machine_link_tests
  LABELS end-to-end
  SOURCES lan_machine_link_test.cpp
  LIBS trv_transport trv_private_cupsd trv_machine_process trv_machine trv_test_support trv_image_container
       trv_resources)
