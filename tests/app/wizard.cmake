# The six-page wizard run as the program runs it, against the simulated machine program: the pages
# and their buttons, the install with the machine's faults, and the Japanese texts. Each case
# starts a machine under a name and in a simulator namespace of its own.
add_library(trv_wizard_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wizard_harness.cpp ${PROJECT_SOURCE_DIR}/tests/support/wizard_machine.cpp)
target_link_libraries(trv_wizard_harness PUBLIC trv_app Qt6::Test trv_machine_process)

trv_add_qt_test(wizard_pages_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_pages_test.cpp
  FUNCTIONS wholeInstallWalksTheSixPagesInOrder connectPageFollowsTheMachineWithinOnePoll
            connectPageTellsAnAccessLockFileThatCannotBeOpened
            confirmPageTellsWhetherToInstall:willBeUpgraded confirmPageTellsWhetherToInstall:upToDate
            confirmPageTellsWhetherToInstall:newerThanTheImages confirmPageTellsWhetherToInstall:versionUnreadable
            confirmPageTellsWhetherToInstall:mainBootHalfMissing confirmPageTellsWhetherToInstall:changerBootHalfMissing
            machineUnpluggedOnTheConfirmPageEndsTheWizard
            cancelAsksOnTheEarlyPages cancelWithoutAPromptSettingClosesAtOnce
  LABELS end-to-end
  LIBS trv_wizard_harness)

trv_add_qt_test(wizard_install_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_install_test.cpp
  FUNCTIONS oneImageFollowsTheMachineThroughItsRestarts
            waitingMachineGetsItsImageOnlyOnTheInstallPage:onlyTheWaitingImage
            waitingMachineGetsItsImageOnlyOnTheInstallPage:firstOfThree
            machineLostDuringTheInstallEndsTheWizard:neverBackAfterTheStart
            machineLostDuringTheInstallEndsTheWizard:awayWhileWriting
            installErrorEndsTheWizard:phase8 installErrorEndsTheWizard:phase12 installErrorEndsTheWizard:phase13
            endPageShowsTheMachinesErrorNumbers onlyNextLeavesThePageOnceTheImagesAreWritten
            imageNotDeliveredIsHandedOverAgain:abortedJob
  LABELS end-to-end
  LIBS trv_wizard_harness)

trv_add_qt_test(wizard_japanese_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_japanese_test.cpp
  FUNCTIONS installRunsInJapanese
  LABELS end-to-end
  LIBS trv_wizard_harness
  ENVIRONMENT LANG=ja_JP.UTF-8)

# The connect page on the real USB port, whose device cannot be opened: the machine's queue in a
# private scheduler, its device on an emulated usbfs.
trv_add_qt_test(wizard_cause_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wizard_cause_test.cpp
  FUNCTIONS connectPageTellsWhyTheMachineCannotBeOpened:accessDenied:english
            connectPageTellsWhyTheMachineCannotBeOpened:accessDenied:japanese
            connectPageTellsWhyTheMachineCannotBeOpened:noDevice:english
            connectPageTellsWhyTheMachineCannotBeOpened:noDevice:japanese
            connectPageTellsWhyTheMachineCannotBeOpened:schedulerStopped:english
  LABELS end-to-end umockdev
  LIBS trv_wizard_harness trv_emulated_usb_printer trv_private_cupsd)
