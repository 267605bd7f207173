trv_add_test(install_tests
  LABELS end-to-end threads
  SOURCES install_test.cpp
  LIBS trv_simulated_install)

# Whole installs through the real USB port, its queue on a private scheduler and its device on the
# emulated usbfs, the machine re-enumerating at every restart. Long runs under umockdev's preload:
# the GCC build only.
trv_add_test(usb_install_tests
  LABELS end-to-end slow umockdev
  SOURCES usb_install_test.cpp
  LIBS trv_simulated_install trv_emulated_usb_machine)
