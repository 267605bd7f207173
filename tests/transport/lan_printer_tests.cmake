# The LAN printer-queue port, each case against a private scheduler of its own.
trv_add_test(lan_printer_port_tests
  LABELS process
  SOURCES lan_printer_port_test.cpp
  LIBS trv_transport trv_private_cupsd trv_test_support)
