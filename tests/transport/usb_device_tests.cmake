# The libusb device against an emulated usbfs device: the test meets umockdev's responder thread
# through the device node.
trv_add_test(usb_printer_device_tests
  LABELS process umockdev
  SOURCES usb_printer_device_test.cpp
  LIBS trv_transport trv_emulated_usb_printer)

# The USB port with its real device hooks on the emulated printer.
trv_add_test(usb_port_device_tests
  LABELS process umockdev
  SOURCES usb_port_device_test.cpp
  LIBS trv_transport trv_emulated_usb_printer)

# Why the port failed, each cause produced by the emulated device or a private scheduler.
trv_add_test(usb_port_cause_tests
  LABELS process umockdev
  SOURCES usb_port_cause_test.cpp
  LIBS trv_transport trv_private_cupsd trv_emulated_usb_printer)
