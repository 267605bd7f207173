trv_add_test(install_tests
  LABELS end-to-end threads
  SOURCES install_test.cpp
  LIBS trv_simulated_install)
