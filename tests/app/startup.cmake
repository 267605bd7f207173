# The program's start: the single-instance lock, the machine selection against a private CUPS
# scheduler, the message boxes' caption and the selection dialog's layout.
trv_add_qt_test(startup_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  FUNCTIONS secondCopyIsRefusedBeforeAnyWindow
            lockFileThatCannotBeOpenedIsToldWithItsPathAndCause:fifo
            lockFileThatCannotBeOpenedIsToldWithItsPathAndCause:symbolicLink
            noMachineSaysTheDriverIsMissingWhileHoldingTheLock
            selectionListsTheMachinesSortedBelowThePrompt startNeedsAMachineAndHandsItsNameOn
            controlsFollowTheTabOrderOfTheLayout japaneseLocaleShowsTheJapaneseTexts
  LABELS process
  LIBS trv_private_cupsd)
set_tests_properties(startup_tests.japaneseLocaleShowsTheJapaneseTexts PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=;LC_MESSAGES=;LANG=ja_JP.UTF-8")

# The About box, reached through the window menu, and the logo.
trv_add_qt_test(about_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/about_test.cpp
  FUNCTIONS versionLinesFollowTheFileVersion aboutBoxShowsTheBuildsVersion windowMenuOffersAboutByMouseAndKeyboard
            logoBackgroundTakesTheDialogColour
  LABELS unit)
