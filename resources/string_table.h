#pragma once
// The program's texts in English and Japanese, by number. Texts with placeholders are printf-style
// formats whose %s takes a wide string (fill them with FormatText).

#include <string>

// Windows's headers make LoadString a macro for their own function; this table's is meant here.
#undef LoadString

enum class Language { kEnglish, kJapanese };

enum StringId : int {
    kStringAppTitle = 10100,
    kStringStartPage = 10101,
    kStringPowerOnPage = 10102,
    kStringConnectPage = 10103,
    kStringConfirmInstall = 10105,
    kStringConfirmUpToDate = 10106,
    kStringInstalling = 10107,
    kStringInstallCompleted = 10108,
    kStringAboutMenuItem = 10120,
    kStringAlreadyRunning = 10121,
    kStringImagesSent = 10122,
    kStringCheckingVersion = 10123,
    kStringCancelQuestion = 10124,
    // A lock file that cannot be opened: the message with its path and cause, the causes, and the
    // terminal front end's exit code for it.
    kStringLockFileFault = 10125,
    kStringLockCauseAccessDenied = 10126,
    kStringLockCauseSymbolicLink = 10127,
    kStringLockCauseNotRegularFile = 10128,
    kStringLockCauseNoDirectory = 10129,
    kStringLockCauseOther = 10130,
    kStringCliExitLockFile = 10131,
    kStringDisconnected = 10151,
    kStringVersionUnreadable = 10152,
    kStringInstallFailed = 10153,
    kStringMachineError = 10154,
    kStringDriverMissing = 10155,
    kStringSelectDevice = 10156,
    // The wizard's and the message boxes' buttons, which the page texts name.
    kStringButtonBack = 10160,
    kStringButtonNext = 10161,
    kStringButtonFinish = 10162,
    kStringButtonCancel = 10163,
    kStringButtonClose = 10164,
    kStringButtonOk = 10165,
    kStringButtonYes = 10166,
    kStringButtonNo = 10167,
    // Why the machine cannot be reached, with what to do; both front ends show them.
    kStringCauseAccessDenied = 10170,
    kStringCauseNoDevice = 10171,
    kStringCauseGone = 10172,
    kStringCauseBusy = 10173,
    kStringCauseTimedOut = 10174,
    kStringCauseBadReply = 10175,
    kStringCauseRefused = 10176,
    kStringCauseSchedulerStopped = 10177,
    kStringCauseOther = 10178,
    // The terminal front end's "no answer" with one of the causes.
    kStringCliNoAnswerCause = 10179,
    // A firmware image the program carries is not what the build recorded; %s names the image.
    kStringCarriedImageDamaged = 10180,
    // What the lock that keeps the computer awake during an install says it is for.
    kStringSleepInhibitReason = 10181,
    // Why an install failed where the machine reported nothing, with the state the machine is left
    // in and what to do; both front ends show them below the failure message.
    kStringSendFailed = 10185,
    kStringImageLost = 10186,
    kStringRequestFailed = 10187,
    kStringNotFinished = 10188,
    // The terminal front end's own texts.
    kStringCliUsage = 10200,
    kStringCliExitOk = 10201,
    kStringCliExitFailed = 10202,
    kStringCliExitUsage = 10203,
    kStringCliExitUpToDate = 10204,
    kStringCliExitNoMachine = 10205,
    kStringCliExitAlreadyRunning = 10206,
    kStringCliExitNotConfirmed = 10207,
    kStringCliNoCommand = 10208,
    kStringCliUnknownCommand = 10209,
    kStringCliUnknownOption = 10210,
    kStringCliMissingName = 10211,
    kStringCliUnexpectedArgument = 10212,
    kStringCliSeeHelp = 10213,
    kStringCliNoSuchQueue = 10214,
    kStringCliNoAnswer = 10215,
    kStringCliInstallNeeded = 10216,
    kStringCliResumeNeeded = 10217,
    kStringCliUpToDate = 10218,
    kStringCliImageLine = 10219,
    kStringCliActionInstall = 10220,
    kStringCliActionKeepSame = 10221,
    kStringCliActionKeepNewer = 10222,
    kStringCliActionUnknown = 10223,
    kStringCliImageMainBoot = 10224,
    kStringCliImageMainFirmware = 10225,
    kStringCliImageChangerBoot = 10226,
    kStringCliImageChangerFirmware = 10227,
    kStringCliPhaseRestarting = 10228,
    kStringCliPhaseNormal = 10229,
    kStringCliPhasePreparing = 10230,
    kStringCliPhaseReady = 10231,
    kStringCliPhaseWriting = 10232,
    kStringCliPhaseWritten = 10233,
    kStringCliPhaseError = 10234,
    kStringCliConfirmInstall = 10235,
    kStringCliNotConfirmed = 10236,
    kStringCliInstalled = 10237,
    kStringCliStopped = 10238,
    kStringCliStopping = 10239,
    kStringCliCannotInterrupt = 10240,
    kStringCliBadJobCount = 10241,
    kStringCliOptionNotForCommand = 10242,
    // What SIGTERM during an installation leaves behind.
    kStringCliEndedBeforeStart = 10260,
    kStringCliEndedInUpdateMode = 10261,
    kStringCliEndedWhileWriting = 10262,
    kStringCliEndedWhileFinishing = 10263,
    kStringCliStoppingOnTerminate = 10264,
    // The installer's version and the images it carries.
    kStringCliVersion = 10280,
    kStringCliVersionImages = 10281,
    kStringCliVersionImageLine = 10282,
    // The setup command: each machine, what became of its queue, whether this user may open it,
    // and how the setup came out.
    kStringSetupMachine = 10300,
    kStringSetupQueuePresent = 10301,
    kStringSetupQueueCreated = 10302,
    kStringSetupQueueWouldCreate = 10303,
    kStringSetupQueueNotAllowed = 10304,
    kStringSetupQueueFailed = 10305,
    kStringSetupQueueNone = 10306,
    kStringSetupAccessAllowed = 10307,
    kStringSetupAccessDenied = 10308,
    kStringSetupAccessFailed = 10309,
    kStringSetupReady = 10310,
    kStringSetupDryRun = 10311,
    kStringSetupNotAllowed = 10312,
    kStringSetupQueueError = 10313,
    kStringSetupNoQueuePossible = 10314,
    kStringSetupPpdMissing = 10315,
    // install --all: its machines' lines, the summary table and the question.
    kStringCliAllQueue = 10340,
    kStringCliAllBefore = 10341,
    kStringCliAllAfter = 10342,
    kStringCliAllOutcome = 10343,
    kStringCliAllWaiting = 10344,
    kStringCliAllConnecting = 10345,
    kStringCliAllInstalled = 10346,
    kStringCliAllUpToDate = 10347,
    kStringCliAllInstallNeeded = 10348,
    kStringCliAllFailed = 10349,
    kStringCliAllStopped = 10350,
    kStringCliAllDisconnected = 10351,
    kStringCliAllNoAnswer = 10352,
    kStringCliAllVersionUnreadable = 10353,
    kStringCliAllLockFile = 10354,
    kStringCliAllTerminated = 10355,
    kStringCliAllNotStarted = 10356,
    kStringCliAllNoResult = 10357,
    kStringCliAllNoResultMessage = 10358,
    kStringCliAllConfirm = 10359,
    kStringCliAllStopping = 10360,
    kStringCliAllSummary = 10361,
    // The commands that do not exist on Windows.
    kStringCliSetupNotOnWindows = 10400,
    kStringCliInstallAllNotOnWindows = 10401,
    // Traces.
    kStringCliTraceFileFailed = 10500,
    kStringCliMissingFile = 10501,
};

// Japanese when the language of the user's locale for messages is Japanese, else English.
Language GetUserLanguage();
// The text of the id in the language; false, with the text emptied, when the table has no such id.
bool LoadString(int id, Language language, std::wstring& text);
// The text of the id in the user's language; empty when the table has no such id.
std::wstring LoadString(int id);
