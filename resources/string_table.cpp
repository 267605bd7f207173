/*
 * Keeps the program's texts in English and Japanese side by side and hands them out by id. The
 * language comes from the user's messages locale: its leading part is compared with "ja", and
 * whatever else it holds leads to English. One LoadString takes the language from the caller and
 * reports whether the id exists; the other asks for the user's language itself, passes the work to
 * the first and drops that report. Texts leave here unformatted, so filling their placeholders is
 * up to the caller. The table is constant, and no language choice is remembered between calls.
 */
#include "resources/string_table.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/text.h"

namespace {

// One row of the table, with both languages together so that a text cannot be added in one and
// forgotten in the other without leaving a visible gap. The two texts of a row must hold the same
// placeholders in the same order, because a caller fills them without knowing which language it
// got. In kStringCliStopped, for example, both have %s for the version first and %d for the number
// of images second. A Japanese sentence that would put them the other way round has to be
// reworded.
struct StringEntry {
    // The search key. Rows are found by comparing this value and not by position, so they may
    // stand in any order and ids may have gaps. It must be unique: a second row with the same id
    // would compile, but the search stops at the first one and the later texts would never be
    // shown.
    int id;
    // The text for every language other than Japanese, so it must not be null. Long texts are
    // written as adjacent literals, which are joined with nothing between them: a space or \n at a
    // seam has to be inside one of the pieces, as in "at the same " followed by "time.". No text
    // ends in a line feed, so a caller that prints one on a line of its own has to add it. The
    // (y/N) questions end in a space, which leaves room for the answer.
    const wchar_t* english;
    // Must not be null either: a row with only two initializers would compile with a null pointer
    // here, and copying it into a string is undefined behavior. Line breaks need not match the
    // English ones; kStringStartPage has one more line in Japanese. Character counts differ as
    // well: "Next" has four characters and its counterpart two, while Japanese characters usually
    // take two columns each in a terminal. Columns padded by character count therefore do not line
    // up between the languages.
    const wchar_t* japanese;
};

// In the English text of kStringVersionUnreadable every space is a no-break space, so the text
// breaks into lines only at its line feeds.
constexpr StringEntry kStrings[] = {
    {kStringAppTitle,
     L"TRV-61KZ Firmware Installer",
     L"TRV-61KZ Firmware Installer"},
    {kStringStartPage,
     L"This software will install the firmware %s to your %s.\n"
     L"\n"
     L"Turn off the power for the machine.\n"
     L"\n"
     L"Click [Next] to continue, or [Cancel] to exit.",
     L"このソフトウェアはファームウェア %s を %s にインストールします。\n"
     L"\n"
     L"機体の電源をオフにしてください。\n"
     L"\n"
     L"続けるには［次へ］をクリックしてください。\n"
     L"終了するには［キャンセル］をクリックしてください。"},
    {kStringPowerOnPage,
     L"Turn on the power for the machine.\n"
     L"\n"
     L"Click [Next] after the initialization is finished.",
     L"電源をオンにしてください。\n"
     L"\n"
     L"初期動作が終わったら、［次へ］をクリックしてください。"},
    {kStringConnectPage,
     L"Connect the Computer and the machine with a USB cable.\n"
     L"\n"
     L"Click [Next] after connecting the USB cable.",
     L"機体とコンピューターをUSBケーブルで接続してください。\n"
     L"\n"
     L"接続後に［次へ］をクリックしてください。"},
    {kStringConfirmInstall,
     L"Machine: %s\n"
     L"Version: %s\n"
     L"\n"
     L"The firmware will be upgraded.\n"
     L"\n"
     L"Click [Next], then the installation will start.",
     L"機体： %s\n"
     L"バージョン： %s\n"
     L"\n"
     L"ファームウェアをインストールします。\n"
     L"\n"
     L"［次へ］をクリックするとインストールが始まります。"},
    {kStringConfirmUpToDate,
     L"Machine: %s\n"
     L"Version: %s\n"
     L"\n"
     L"The installation is not necessary.\n"
     L"\n"
     L"Click [Finish] to exit.",
     L"機体： %s\n"
     L"バージョン： %s\n"
     L"\n"
     L"インストールする必要はありません。\n"
     L"\n"
     L"［完了］をクリックして終了してください。"},
    {kStringInstalling,
     L"Installing the firmware%s ...\n"
     L"\n"
     L"Do not turn off the power or disconnect the %s cable until the installation is completed.",
     L"ファームウェア%sをインストールしています。\n"
     L"\n"
     L"インストールが終了するまで、電源を切ったり%sケーブルを外したりしないでください。"},
    {kStringInstallCompleted,
     L"Current Version: %s\n"
     L"\n"
     L"Installation has been completed.\n"
     L"\n"
     L"Click [Finish] to exit.",
     L"現在のバージョン： %s\n"
     L"\n"
     L"これでインストール作業は完了です。\n"
     L"\n"
     L"［完了］をクリックして終了してください。"},
    {kStringAboutMenuItem,
     L"&About ...",
     L"バージョン情報 (&A)..."},
    {kStringAlreadyRunning,
     L"The program is already running.",
     L"すでに起動しています。"},
    {kStringImagesSent,
     L"The firmware was successfully installed.\n"
     L"\n"
     L"Click [Next] to continue.",
     L"ファームウェアの送信に成功しました。\n"
     L"\n"
     L"［次へ］を押してください。"},
    {kStringCheckingVersion,
     L"Checking the version ...",
     L"バージョンを取得しています。"},
    {kStringCancelQuestion,
     L"The installation is not completed.\n"
     L"\n"
     L"Do you want to finish now?",
     L"インストールは完了していません。\n"
     L"\n"
     L"終了してもよろしいですか？"},
    {kStringLockFileFault,
     L"The lock file %s cannot be opened: %s.\n"
     L"\n"
     L"Without it the installer cannot make sure that no other program works with the machine at the same "
     L"time. Ask the administrator of the computer to remove or correct it, then try again.",
     L"ロックファイル %s を開けません：%s。\n"
     L"\n"
     L"このファイルがないと、ほかのプログラムが同時に機体を操作していないことを確かめられません。"
     L"コンピューターの管理者に削除または修正を依頼してから、もう一度やり直してください。"},
    {kStringLockCauseAccessDenied,
     L"access is denied (the file belongs to another user and is not open to all, or the directory may not "
     L"be written to)",
     L"アクセスが拒否されました（ほかのユーザーのファイルで全員には開かれていないか、ディレクトリに書き込めません）"},
    {kStringLockCauseSymbolicLink,
     L"it is a symbolic link, not a file",
     L"ファイルではなくシンボリックリンクです"},
    {kStringLockCauseNotRegularFile,
     L"it is not a regular file (a FIFO, a device, a socket or a directory)",
     L"通常のファイルではありません（FIFO、デバイス、ソケット、またはディレクトリ）"},
    {kStringLockCauseNoDirectory,
     L"its directory does not exist",
     L"ディレクトリがありません"},
    {kStringLockCauseOther,
     L"the system reports error %d (%s)",
     L"システムエラー %d（%s）"},
    {kStringDisconnected,
     L"Communication was disconnected.\n"
     L"\n"
     L"Try again from the beginning.",
     L"通信が切断されました。\n"
     L"\n"
     L"最初からやりなおしてください。"},
    {kStringVersionUnreadable,
     L"The\u00A0current\u00A0version\u00A0cannot\u00A0be\u00A0get.\n"
     L"\n"
     L"Turn\u00A0off\u00A0the\u00A0power\u00A0for\u00A0the\u00A0machine\u00A0and\u00A0try\u00A0again\u00A0from\u00A0the\u00A0beginning.\n"
     L"\n"
     L"If\u00A0the\u00A0error\u00A0recurs,\u00A0contact\u00A0your\u00A0authorized\u00A0KOVALTA\u00A0Corporation\u00A0dealer.",
     L"ファームウェアのバージョンが取得できません。\n"
     L"\n"
     L"機体の電源をオフにして最初からやり直してください。\n"
     L"\n"
     L"エラーが再発する場合は、本機をお買い上げの販売店、\n"
     L"またはKOVALTA（株）のコールセンターまでご連絡ください。"},
    {kStringInstallFailed,
     L"The firmware could not be install successfully.\n"
     L"\n"
     L"Turn off the power for the machine and try again from the beginning.\n"
     L"\n"
     L"If the error recurs, contact your authorized KOVALTA Corporation dealer.",
     L"ファームウェアを正しくインストールできませんでした。\n"
     L"\n"
     L"機体の電源をオフにして最初からやり直してください。\n"
     L"\n"
     L"エラーが再発する場合は、本機をお買い上げの販売店、\n"
     L"またはKOVALTA（株）のコールセンターまでご連絡ください。"},
    {kStringMachineError,
     L"ERROR %04X-%04X\n"
     L"\n"
     L"If the error recurs, contact your authorized KOVALTA Corporation dealer.",
     L"ERROR %04X-%04X\n"
     L"\n"
     L"エラーが再発する場合は、本機をお買い上げの販売店、\n"
     L"またはKOVALTA（株）のコールセンターまでご連絡ください。"},
    {kStringDriverMissing,
     L"Windows driver for the machine is not installed to the Computer.\n"
     L"Please complete the driver installation according to the setup guide.",
     L"機体のドライバーがインストールされていません。\n"
     L"セットアップガイドに従って、ドライバーのインストールを完了してください。"},
    {kStringSelectDevice,
     L"Select a device",
     L"選択してください"},
    {kStringButtonBack, L"Back", L"戻る"},
    {kStringButtonNext, L"Next", L"次へ"},
    {kStringButtonFinish, L"Finish", L"完了"},
    {kStringButtonCancel, L"Cancel", L"キャンセル"},
    {kStringButtonClose, L"Close", L"閉じる"},
    {kStringButtonOk, L"OK", L"OK"},
    {kStringButtonYes, L"Yes", L"はい"},
    {kStringButtonNo, L"No", L"いいえ"},
    {kStringCauseAccessDenied,
     L"This user may not open the machine's USB device. Install the udev rule 70-kovalta-trv61kz.rules in "
     L"/etc/udev/rules.d, then plug the machine in again or run: sudo udevadm control --reload && "
     L"sudo udevadm trigger --subsystem-match=usb. From a remote shell or a service, join the group lp "
     L"(sudo usermod -aG lp $USER) and log in again.",
     L"このユーザーは機体のUSBデバイスを開けません。udevルール 70-kovalta-trv61kz.rules を "
     L"/etc/udev/rules.d にインストールしてから、機体を接続し直すか、次を実行してください："
     L"sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=usb 。"
     L"リモートシェルやサービスからは、グループ lp に参加して（sudo usermod -aG lp $USER）ログインし直してください。"},
    {kStringCauseNoDevice,
     L"The machine is not found. Turn on the power for the machine and connect it with the USB cable.",
     L"機体が見つかりません。機体の電源をオンにし、USBケーブルで接続してください。"},
    {kStringCauseGone,
     L"The machine went away in the middle of a request. Check the USB cable and the power for the machine.",
     L"要求の途中で機体との接続が切れました。USBケーブルと機体の電源を確認してください。"},
    {kStringCauseBusy,
     L"Another program is using the machine. Wait until it has finished (a print job, for example) or end it.",
     L"ほかのプログラムが機体を使用しています。印刷ジョブなどが終わるまで待つか、そのプログラムを終了してください。"},
    {kStringCauseTimedOut,
     L"The machine does not answer in time. Turn the power for the machine off and on again.",
     L"機体が時間内に応答しません。機体の電源を入れ直してください。"},
    {kStringCauseBadReply,
     L"The device does not answer as a TRV-61KZ does. Check that the queue's device is this machine, and turn "
     L"the power for the machine off and on again.",
     L"デバイスの応答がTRV-61KZのものではありません。キューのデバイスがこの機体であることを確認し、"
     L"機体の電源を入れ直してください。"},
    {kStringCauseRefused,
     L"The machine's printer queue does not accept jobs. Let it accept them: sudo cupsenable QUEUE && "
     L"sudo cupsaccept QUEUE, with the queue's name for QUEUE.",
     L"機体のプリンターキューがジョブを受け付けていません。QUEUE をキューの名前にして、受け付けるようにしてください："
     L"sudo cupsenable QUEUE && sudo cupsaccept QUEUE"},
    {kStringCauseSchedulerStopped,
     L"The printing system (CUPS) does not answer. Start it: sudo systemctl start cups",
     L"印刷システム（CUPS）が応答しません。起動してください：sudo systemctl start cups"},
    {kStringCauseOther,
     L"The machine cannot be reached. Check the USB cable and the power for the machine.",
     L"機体と通信できません。USBケーブルと機体の電源を確認してください。"},
    {kStringSendFailed,
     L"The firmware could not be handed over to the machine, also on a second try.\n"
     L"The machine is waiting for the firmware in update mode. Turn the machine off and on, "
     L"then start the installer again.",
     L"ファームウェアを機体に送れませんでした（再試行も失敗しました）。\n"
     L"機体はアップデートモードでファームウェアを待っています。機体の電源を入れ直してから、"
     L"インストーラーをもう一度起動してください。"},
    {kStringImageLost,
     L"The firmware was handed over twice, but it did not reach the machine.\n"
     L"The machine is waiting for the firmware in update mode. Check the USB cable, turn the machine "
     L"off and on, then start the installer again.",
     L"ファームウェアを2回送りましたが、機体に届きませんでした。\n"
     L"機体はアップデートモードでファームウェアを待っています。USBケーブルを確認し、機体の電源を"
     L"入れ直してから、インストーラーをもう一度起動してください。"},
    {kStringRequestFailed,
     L"The machine did not accept the installer's request.\n"
     L"Turn the machine off and on, then start the installer again.",
     L"機体がインストーラーの要求を受け付けませんでした。\n"
     L"機体の電源を入れ直してから、インストーラーをもう一度起動してください。"},
    {kStringNotFinished,
     L"The machine did not leave update mode.\n"
     L"Turn the machine off and on, then start the installer again.",
     L"機体がアップデートモードから戻りませんでした。\n"
     L"機体の電源を入れ直してから、インストーラーをもう一度起動してください。"},
    {kStringCliNoAnswerCause,
     L"The machine does not answer.\n"
     L"\n"
     L"%s",
     L"機体が応答しません。\n"
     L"\n"
     L"%s"},
    {kStringCarriedImageDamaged,
     L"The installer's firmware image \"%s\" is damaged.\n"
     L"\n"
     L"Nothing was changed on the machine. Download the installer again.",
     L"インストーラーのファームウェアイメージ「%s」が破損しています。\n"
     L"\n"
     L"機体には何も変更していません。インストーラーをもう一度ダウンロードしてください。"},
    {kStringSleepInhibitReason,
     L"Installing firmware into the machine",
     L"機体にファームウェアをインストールしています"},
    {kStringCliUsage,
     L"Usage: trv61kz-install COMMAND OPTIONS...\n"
     L"\n"
     L"Finds the TRV-61KZ machines among the printer queues, compares their firmware with the images "
     L"this installer carries and installs the newer ones. Nothing is ever downgraded.\n"
     L"\n"
     L"Commands:\n"
     L"  list           the machines with their queue, connection and firmware versions\n"
     L"  check NAME     the versions of the machine of the queue NAME against the installer's images,\n"
     L"                 and whether an installation is needed\n"
     L"  install NAME   installs the newer images into the machine of the queue NAME; asks first\n"
     L"  install --all  installs into every listed machine that needs it, several at a time, each in a\n"
     L"                 process of its own; asks first\n"
     L"  setup          creates the printer queue of every TRV-61KZ on USB that has none\n"
     L"  trace show FILE\n"
     L"                 the timeline of a recorded trace: steps, phases, images, restarts, errors\n"
     L"  trace plot FILE OUT.svg\n"
     L"                 draws the machine's phase and progress over time as a picture\n"
     L"\n"
     L"Options:\n"
     L"  --yes, -y      install without asking\n"
     L"  --json         one JSON object a line, for scripts\n"
     L"  --simulator    the simulated machine instead of a machine on USB\n"
     L"  --jobs N       install --all: at most N machines at a time (1 to 16; 4 when not given)\n"
     L"  --dry-run      setup: tells what it would do and changes nothing\n"
     L"  --trace FILE   records what passes between the installer and the machine into FILE (JSON lines)\n"
     L"  --verbose      prints what happens on the ports, in the service and the install to standard error\n"
     L"  --version      the installer's version and the versions of the images it carries\n"
     L"  --help, -h     this text\n"
     L"\n"
     L"Ctrl+C during an installation lets the machine complete the image it is writing, ends the update "
     L"properly and exits as failed: a machine is never left in the middle of an image. SIGTERM does the "
     L"same while the machine writes an image; otherwise, or when a stop is already under way, it ends the "
     L"installer at once, telling the state the machine is left in.\n"
     L"\n"
     L"Exit codes:",
     L"使い方： trv61kz-install コマンド オプション...\n"
     L"\n"
     L"プリンターキューからTRV-61KZの機体を探し、機体のファームウェアをこのインストーラーのイメージと比べて、"
     L"新しいものをインストールします。古いバージョンに戻すことはありません。\n"
     L"\n"
     L"コマンド：\n"
     L"  list           機体の一覧（キュー、接続方法、ファームウェアのバージョン）\n"
     L"  check 名前     キュー「名前」の機体のバージョンをインストーラーのイメージと比べ、\n"
     L"                 インストールが必要かどうかを表示します\n"
     L"  install 名前   キュー「名前」の機体に新しいイメージをインストールします（開始前に確認します）\n"
     L"  install --all  一覧の機体のうち必要なものすべてに、機体ごとに別のプロセスで、複数台同時に\n"
     L"                 インストールします（開始前に確認します）\n"
     L"  setup          USB接続のTRV-61KZのうちキューのないものに、プリンターキューを作成します\n"
     L"  trace show ファイル\n"
     L"                 記録したトレースの時間経過（ステップ、フェーズ、イメージ、再起動、エラー）を表示します\n"
     L"  trace plot ファイル 出力.svg\n"
     L"                 機体のフェーズと進み具合の時間経過を図に描きます\n"
     L"\n"
     L"オプション：\n"
     L"  --yes, -y      確認せずにインストールします\n"
     L"  --json         スクリプト向けに、1行に1つのJSONオブジェクトを出力します\n"
     L"  --simulator    USBの機体の代わりにシミュレーターの機体を使います\n"
     L"  --jobs N       install --all：同時に更新する機体の最大数（1～16、指定しないときは4）\n"
     L"  --dry-run      setup：行う内容を表示するだけで、何も変更しません\n"
     L"  --trace ファイル  インストーラーと機体の間のやり取りをファイルに記録します（JSON行）\n"
     L"  --verbose      ポート、サービス、インストールで起きたことを標準エラー出力に表示します\n"
     L"  --version      インストーラーのバージョンと、持っているイメージのバージョンを表示します\n"
     L"  --help, -h     この説明を表示します\n"
     L"\n"
     L"インストール中にCtrl+Cを押すと、書き込み中のイメージを最後まで書き込ませてから機体のアップデートを"
     L"正しく終了し、失敗として終了します。イメージの書き込み途中で機体を放置することはありません。"
     L"SIGTERM は、機体がイメージを書き込んでいる間は同じように働きます。それ以外のとき、または中止の"
     L"処理中に受けたときは、機体の状態を表示してすぐに終了します。\n"
     L"\n"
     L"終了コード："},
    {kStringCliExitOk,
     L"install: the firmware was installed; install --all: every machine was installed or is up to date; "
     L"check: an installation is needed; list: machines were found; "
     L"setup: every machine has its queue and this user may open it",
     L"install：インストールしました。install --all：すべての機体をインストールしたか、最新です。"
     L"check：インストールが必要です。list：機体が見つかりました。"
     L"setup：すべての機体にキューがあり、このユーザーが機体を開くことができます。"},
    {kStringCliExitFailed,
     L"the installation failed or was stopped, the connection was lost, or the version could not be read; "
     L"install --all: this was so for one machine at least; "
     L"setup: a queue was not created, or a machine cannot be opened",
     L"インストールの失敗または中止、通信の切断、またはバージョンを取得できません。"
     L"install --all：少なくとも1台の機体がそうでした。"
     L"setup：キューを作成できなかったか、機体を開くことができません"},
    {kStringCliExitUsage,
     L"the command line is wrong",
     L"コマンドラインが正しくありません"},
    {kStringCliExitUpToDate,
     L"the machine is up to date: nothing to install (install --all: every machine)",
     L"機体は最新です。インストールするものはありません（install --all：すべての機体）"},
    {kStringCliExitNoMachine,
     L"no machine: no such queue, no TRV-61KZ queue, or the machine does not answer; setup: no TRV-61KZ on USB",
     L"機体がありません：指定したキューがない、TRV-61KZのキューがない、または機体が応答しません。"
     L"setup：USB接続のTRV-61KZがありません"},
    {kStringCliExitAlreadyRunning,
     L"another copy of the installer is running",
     L"インストーラーがすでに起動しています"},
    {kStringCliExitNotConfirmed,
     L"the installation was not confirmed; nothing was sent to the machine",
     L"インストールが確認されなかったため、機体には何も送っていません"},
    {kStringCliExitLockFile,
     L"a lock file cannot be opened or created; the message names it and says why",
     L"ロックファイルを開くことも作成することもできません（メッセージにパスと原因を表示します）"},
    {kStringCliNoCommand,
     L"No command given.",
     L"コマンドが指定されていません。"},
    {kStringCliUnknownCommand,
     L"Unknown command: %s",
     L"不明なコマンドです： %s"},
    {kStringCliUnknownOption,
     L"Unknown option: %s",
     L"不明なオプションです： %s"},
    {kStringCliMissingName,
     L"The command %s needs the name of the machine's queue.",
     L"コマンド %s には機体のキューの名前が必要です。"},
    {kStringCliUnexpectedArgument,
     L"Unexpected argument: %s",
     L"余分な引数です： %s"},
    {kStringCliBadJobCount,
     L"--jobs takes a whole number from 1 to 16: %s",
     L"--jobs には 1 から 16 までの整数を指定してください： %s"},
    {kStringCliOptionNotForCommand,
     L"The option %s does not go with this command.",
     L"オプション %s はこのコマンドには使えません。"},
    {kStringCliSeeHelp,
     L"Run trv61kz-install --help for the commands and options.",
     L"コマンドとオプションは trv61kz-install --help で表示できます。"},
    {kStringCliNoSuchQueue,
     L"There is no TRV-61KZ queue named %s. The command list shows the machines.",
     L"%s という名前のTRV-61KZのキューはありません。機体の一覧は list コマンドで表示できます。"},
    {kStringCliNoAnswer,
     L"The machine does not answer.\n"
     L"\n"
     L"Turn on the power for the machine, connect it with the USB cable and try again.",
     L"機体が応答しません。\n"
     L"\n"
     L"機体の電源をオンにし、USBケーブルで接続してから、もう一度やり直してください。"},
    {kStringCliInstallNeeded,
     L"An installation is needed: %d images are newer than the machine's.",
     L"インストールが必要です：機体より新しいイメージが %d 個あります。"},
    {kStringCliResumeNeeded,
     L"An installation is needed: the machine is waiting for an image of an update that was not completed.",
     L"インストールが必要です：機体は完了していないアップデートのイメージを待っています。"},
    {kStringCliUpToDate,
     L"The installation is not necessary: the machine's firmware is as new as the installer's images or newer.",
     L"インストールする必要はありません：機体のファームウェアはインストーラーのイメージと同じか、"
     L"より新しいバージョンです。"},
    {kStringCliImageLine,
     L"  %s: machine %s, installer %s, %s",
     L"  %s：機体 %s、インストーラー %s、%s"},
    {kStringCliActionInstall, L"will be installed", L"インストールします"},
    {kStringCliActionKeepSame, L"up to date", L"最新です"},
    {kStringCliActionKeepNewer, L"newer in the machine, left as it is", L"機体の方が新しいため、そのままにします"},
    {kStringCliActionUnknown, L"cannot be read", L"取得できません"},
    {kStringCliImageMainBoot, L"Boot program of the main unit", L"本体のブートプログラム"},
    {kStringCliImageMainFirmware, L"Firmware of the main unit", L"本体のファームウェア"},
    {kStringCliImageChangerBoot, L"Boot program of the changer", L"チェンジャーのブートプログラム"},
    {kStringCliImageChangerFirmware, L"Firmware of the changer", L"チェンジャーのファームウェア"},
    {kStringCliPhaseRestarting, L"Restarting", L"再起動中"},
    {kStringCliPhaseNormal, L"Normal operation", L"通常動作中"},
    {kStringCliPhasePreparing, L"Preparing", L"準備中"},
    {kStringCliPhaseReady, L"Waiting for the image", L"イメージ待ち"},
    {kStringCliPhaseWriting, L"Writing", L"書き込み中"},
    {kStringCliPhaseWritten, L"Written", L"書き込み完了"},
    {kStringCliPhaseError, L"Error", L"エラー"},
    {kStringCliConfirmInstall,
     L"Install the firmware %s on the machine %s now?\n"
     L"Do not turn off the power or disconnect the %s cable until the installation is completed. (y/N) ",
     L"ファームウェア %s を機体 %s にインストールしますか？\n"
     L"インストールが終了するまで、電源を切ったり%sケーブルを外したりしないでください。(y/N) "},
    {kStringCliNotConfirmed,
     L"Nothing was installed.",
     L"インストールしませんでした。"},
    {kStringCliInstalled,
     L"Installation has been completed.\n"
     L"Current version: %s",
     L"インストールが完了しました。\n"
     L"現在のバージョン： %s"},
    {kStringCliStopped,
     L"The installation was stopped after the image in work had been written.\n"
     L"\n"
     L"The machine has ended the update and works normally with the firmware %s; %d images are still newer "
     L"than the machine's. The power for the machine can be turned off safely.\n"
     L"\n"
     L"To install them, start the installation again.",
     L"書き込み中だったイメージの書き込みが終わったところで、インストールを中止しました。\n"
     L"\n"
     L"機体はアップデートを終了し、ファームウェア %s で通常どおり動作しています。機体より新しいイメージが"
     L"まだ %d 個あります。機体の電源は安全に切ることができます。\n"
     L"\n"
     L"インストールするには、もう一度インストールを実行してください。"},
    {kStringCliStopping,
     L"Stopping: the machine first completes the image it is writing, then the update is ended. "
     L"Do not turn off the power.",
     L"中止します：書き込み中のイメージを機体が最後まで書き込んでから、アップデートを終了します。"
     L"電源を切らないでください。"},
    {kStringCliCannotInterrupt,
     L"The machine is still working on the update and must not be left in the middle of it; "
     L"the installation is not interrupted. Please wait.",
     L"機体はアップデートの処理中で、途中で放置することはできないため中断しません。しばらくお待ちください。"},
    {kStringCliEndedBeforeStart,
     L"Ended by SIGTERM before the installation started: nothing was sent to the machine, which works as "
     L"before.",
     L"SIGTERM により、インストールを始める前に終了しました。機体には何も送っていないため、機体はこれまでどおり"
     L"動作します。"},
    {kStringCliEndedInUpdateMode,
     L"Ended by SIGTERM: the machine is left in update mode and waits for the next image. Start the installer "
     L"again to finish the installation.",
     L"SIGTERM により終了しました。機体はアップデートモードのままで、次のイメージを待っています。"
     L"インストールを終えるには、もう一度インストーラーを起動してください。"},
    {kStringCliEndedWhileWriting,
     L"Ended by SIGTERM while the machine was working on an image: it is left in update mode. Wait until it "
     L"has finished writing, then turn off the power for the machine and try again from the beginning.",
     L"SIGTERM により、機体がイメージを処理している途中で終了しました。機体はアップデートモードのままです。"
     L"書き込みが終わるのを待ってから機体の電源を切り、もう一度最初からやり直してください。"},
    {kStringCliEndedWhileFinishing,
     L"Ended by SIGTERM after the update was ended: the machine restarts in normal operation. "
     L"\"trv61kz-install check %s\" shows its versions.",
     L"SIGTERM により、アップデートの終了を機体に伝えた後で終了しました。機体は再起動して通常動作に戻ります。"
     L"バージョンは「trv61kz-install check %s」で確認できます。"},
    {kStringCliStoppingOnTerminate,
     L"SIGTERM: the machine first completes the image it is writing, then the update is ended. Do not turn off "
     L"the power. A second SIGTERM ends the installer at once and leaves the machine in update mode.",
     L"SIGTERM を受けました：書き込み中のイメージを機体が最後まで書き込んでから、アップデートを終了します。"
     L"電源を切らないでください。もう一度 SIGTERM を送るとインストーラーはすぐに終了し、機体はアップデート"
     L"モードのままになります。"},
    {kStringCliVersion, L"%s Version %s (file version %s)", L"%s Version %s（ファイルバージョン %s）"},
    {kStringCliVersionImages, L"Firmware images it carries:", L"内蔵のファームウェアイメージ："},
    {kStringCliVersionImageLine, L"  %s: %s", L"  %s：%s"},
    {kStringSetupMachine,
     L"TRV-61KZ, serial number %s, at %s",
     L"TRV-61KZ（シリアル番号 %s、%s）"},
    {kStringSetupQueuePresent,
     L"  Queue %s: already there, left as it is.",
     L"  キュー %s：すでにあるため、そのままにします。"},
    {kStringSetupQueueCreated,
     L"  Queue %s: created, enabled and accepting jobs.",
     L"  キュー %s：作成しました（有効、ジョブ受け付け中）。"},
    {kStringSetupQueueWouldCreate,
     L"  Queue %s: would be created (dry run).",
     L"  キュー %s：作成します（ドライラン）。"},
    {kStringSetupQueueNotAllowed,
     L"  Queue %s: not created, the printing system did not allow it.",
     L"  キュー %s：印刷システムに許可されなかったため、作成していません。"},
    {kStringSetupQueueFailed,
     L"  Queue %s: not created.",
     L"  キュー %s：作成できませんでした。"},
    {kStringSetupQueueNone,
     L"  No queue: no device URI leads to this device.",
     L"  キューなし：このデバイスを指すデバイスURIがありません。"},
    {kStringSetupAccessAllowed,
     L"  This user may open the machine.",
     L"  このユーザーは機体を開くことができます。"},
    {kStringSetupAccessDenied,
     L"  This user may not open the machine.",
     L"  このユーザーは機体を開くことができません。"},
    {kStringSetupAccessFailed,
     L"  The machine cannot be opened now.",
     L"  機体を今は開くことができません。"},
    {kStringSetupReady,
     L"Every TRV-61KZ on USB has its printer queue, and this user may open it.",
     L"USB接続のTRV-61KZすべてにプリンターキューがあり、このユーザーが機体を開くことができます。"},
    {kStringSetupDryRun,
     L"Dry run: nothing was changed.",
     L"ドライラン：何も変更していません。"},
    {kStringSetupNotAllowed,
     L"The printing system (CUPS) does not let this user create printer queues. Run the setup as root "
     L"(sudo trv61kz-install setup) or as a member of the group that CUPS's SystemGroup names (lpadmin on "
     L"Debian).",
     L"印刷システム（CUPS）が、このユーザーにプリンターキューの作成を許可していません。root として"
     L"（sudo trv61kz-install setup）、または CUPS の SystemGroup のグループ（Debian では lpadmin）の"
     L"メンバーとして、セットアップを実行してください。"},
    {kStringSetupQueueError,
     L"The printing system (CUPS) did not create the queue. Its error log (/var/log/cups/error_log) tells why.",
     L"印刷システム（CUPS）がキューを作成しませんでした。原因はエラーログ（/var/log/cups/error_log）に"
     L"記録されています。"},
    {kStringSetupNoQueuePossible,
     L"No printer queue can lead to a TRV-61KZ that shows no printer interface, or no serial number that tells "
     L"it from another one. Turn the power for the machine off and on again, then run the setup again; connect "
     L"machines without a serial number one at a time.",
     L"プリンターインターフェースがない、またはほかの機体と区別するシリアル番号がないTRV-61KZには、"
     L"プリンターキューを作成できません。機体の電源を入れ直してから、もう一度セットアップを実行してください。"
     L"シリアル番号のない機体は、1台ずつ接続してください。"},
    {kStringSetupPpdMissing,
     L"The machine's PPD file %s cannot be read, so no queue was created. Install the installer again.",
     L"機体のPPDファイル %s を読み込めないため、キューを作成していません。インストーラーをもう一度"
     L"インストールしてください。"},
    // install --all.
    {kStringCliAllQueue, L"Queue", L"キュー"},
    {kStringCliAllBefore, L"Before", L"インストール前"},
    {kStringCliAllAfter, L"After", L"インストール後"},
    {kStringCliAllOutcome, L"Outcome", L"結果"},
    {kStringCliAllWaiting, L"waiting for its turn", L"順番を待っています"},
    {kStringCliAllConnecting, L"connecting to the machine", L"機体に接続しています"},
    {kStringCliAllInstalled, L"installed", L"インストール完了"},
    {kStringCliAllUpToDate, L"up to date", L"最新"},
    {kStringCliAllInstallNeeded, L"install needed", L"インストールが必要"},
    {kStringCliAllFailed, L"failed", L"失敗"},
    {kStringCliAllStopped, L"stopped", L"中止"},
    {kStringCliAllDisconnected, L"connection lost", L"接続が切れました"},
    {kStringCliAllNoAnswer, L"no answer", L"応答なし"},
    {kStringCliAllVersionUnreadable, L"version unreadable", L"バージョンを読めません"},
    {kStringCliAllLockFile, L"lock file fault", L"ロックファイルの異常"},
    {kStringCliAllTerminated, L"ended by SIGTERM", L"SIGTERM で終了"},
    {kStringCliAllNotStarted, L"not started", L"開始していません"},
    {kStringCliAllNoResult, L"no result", L"結果なし"},
    {kStringCliAllNoResultMessage,
     L"The installer for this machine ended without telling the outcome (exit status %d). Check the machine "
     L"with \"trv61kz-install check\".",
     L"この機体のインストーラーは結果を伝えずに終了しました（終了ステータス %d）。"
     L"「trv61kz-install check」で機体を確認してください。"},
    {kStringCliAllConfirm,
     L"Install the firmware %s on these machines now?\n"
     L"%s"
     L"Do not turn off the power or disconnect the %s cables until the installation is completed. (y/N) ",
     L"ファームウェア %s を次の機体にインストールしますか？\n"
     L"%s"
     L"インストールが終了するまで、電源を切ったり%sケーブルを外したりしないでください。(y/N) "},
    {kStringCliAllStopping,
     L"Stopping: every machine completes the image it is writing, then its update is ended. No further "
     L"machine is started. Do not turn off the power.",
     L"中止します：各機体は書き込み中のイメージを最後まで書き込んでから、アップデートを終了します。"
     L"これ以上の機体は開始しません。電源を切らないでください。"},
    {kStringCliAllSummary,
     L"%d machines: %d installed, %d up to date, %d not successful.",
     L"機体 %d 台：インストール完了 %d 台、最新 %d 台、失敗 %d 台。"},
    {kStringCliSetupNotOnWindows,
     L"The setup command is not available on Windows: install the TRV-61KZ printer driver and connect the "
     L"machine, and Windows adds its printer.",
     L"setup コマンドは Windows では使えません。TRV-61KZ のプリンタードライバーをインストールして機体を接続すると、"
     L"Windows がそのプリンターを追加します。"},
    {kStringCliInstallAllNotOnWindows,
     L"install --all is not available on Windows: install one machine at a time with "
     L"\"trv61kz-install install PRINTER\".",
     L"install --all は Windows では使えません。「trv61kz-install install プリンター名」で機体を 1 台ずつ"
     L"インストールしてください。"},
    {kStringCliTraceFileFailed,
     L"The trace file %s cannot be created: %s",
     L"トレースファイル %s を作成できません： %s"},
    {kStringCliMissingFile,
     L"%s needs the name of a file.",
     L"%s にはファイル名が必要です。"},
    {kStringTraceSummary,
     L"Trace %s: %s %s, %s events",
     L"トレース %s：%s %s、イベント %s 件"},
    {kStringTraceSkippedLines,
     L"%s lines skipped: they are no trace events",
     L"トレースのイベントではない %s 行を読み飛ばしました"},
    {kStringTraceStep,
     L"step %s",
     L"ステップ %s"},
    {kStringTraceMachineState,
     L"machine in %s mode, phase %s, %s %%",
     L"機体：%sモード、フェーズ %s、%s %%"},
    {kStringTraceModeNormal,
     L"normal",
     L"通常"},
    {kStringTraceModeUpdate,
     L"update",
     L"アップデート"},
    {kStringTraceHandOver,
     L"image %s handed over: %s, %s bytes, CRC-32 %s",
     L"イメージ %s を渡しました：%s、%s バイト、CRC-32 %s"},
    {kStringTraceImageEnded,
     L"image %s: %s",
     L"イメージ %s：%s"},
    {kStringTraceRestartBegins,
     L"restart %s after the %s request: the machine does not answer",
     L"%s 回目の再起動（%s 要求の後）：機体が応答しません"},
    {kStringTraceErrorRow,
     L"error: %s",
     L"エラー：%s"},
    {kStringTraceUserText,
     L"shown to the user: %s",
     L"ユーザーへの表示：%s"},
    {kStringTraceImagesHeading,
     L"Images:",
     L"イメージ："},
    {kStringTraceImageRow,
     L"  %s  %s bytes  CRC-32 %s  %s",
     L"  %s  %s バイト  CRC-32 %s  %s"},
    {kStringTraceWrittenIn,
     L"written in %s s",
     L"%s 秒で書き込み完了"},
    {kStringTraceEndedInErrorPhase,
     L"error phase %s after %s s",
     L"エラーフェーズ %s（受け渡しから %s 秒）"},
    {kStringTraceNotWritten,
     L"not written when the trace ends",
     L"トレースの終わりまでに書き込まれていません"},
    {kStringTraceHandOverFailed,
     L"hand-over failed",
     L"受け渡しに失敗"},
    {kStringTraceRestartsHeading,
     L"Restarts:",
     L"再起動："},
    {kStringTraceAfterRequest,
     L"after the %s request",
     L"%s 要求の後"},
    {kStringTraceMachineLost,
     L"machine lost",
     L"機体との接続が切れました"},
    {kStringTraceSilentFor,
     L"%s s without answer",
     L"%s 秒間応答なし"},
    {kStringTraceNeverAnswered,
     L"no answer until the trace ends (%s s)",
     L"トレースの終わりまで応答なし（%s 秒）"},
    {kStringTraceOutcome,
     L"Outcome: %s",
     L"結果：%s"},
    {kStringTraceOutcomeFailed,
     L"Outcome: %s (failure: %s, cause: %s)",
     L"結果：%s（失敗：%s、原因：%s）"},
    {kStringTraceNoOutcome,
     L"Outcome unknown: the trace ends before the install did",
     L"結果不明：インストールが終わる前にトレースが終わっています"},
    {kStringTraceUnreadable,
     L"The trace %s cannot be read: %s",
     L"トレース %s を読み込めません： %s"},
    {kStringTraceNotATrace,
     L"%s is not a trace: none of its lines is a trace event.",
     L"%s はトレースではありません：トレースのイベントである行がありません。"},
    {kStringTraceNoPortEvents,
     L"The trace %s holds no port events: nothing passed between the program and a machine.",
     L"トレース %s にはポートのイベントがありません：プログラムと機体の間のやり取りが記録されていません。"},
    {kStringTracePlotFailed,
     L"The picture %s cannot be written: %s",
     L"図 %s を書き込めません： %s"},
    {kStringTracePlotNotSvg,
     L"The picture's file name %s does not end in .svg: trace plot writes SVG pictures only, and so never over a "
     L"trace.",
     L"図のファイル名 %s が .svg で終わっていません。trace plot は SVG の図だけを書き込むため、トレースを上書きする"
     L"ことはありません。"},
    {kStringTracePlotWritten,
     L"The picture of the trace %s is in %s.",
     L"トレース %s の図を %s に書き込みました。"},
    {kStringTraceOperationFailed,
     L"%s failed: %s",
     L"%s に失敗：%s"},
    {kStringTraceErrorPhase,
     L"the machine reports error phase %s",
     L"機体がエラーフェーズ %s を報告しました"},
    {kStringTraceAxisTime,
     L"time (s)",
     L"時間（秒）"},
    {kStringTraceLabelPhase,
     L"phase",
     L"フェーズ"},
    {kStringTraceLabelProgress,
     L"progress (%)",
     L"進み具合（%）"},
    {kStringTraceLabelHandOver,
     L"hand-over",
     L"受け渡し"},
    {kStringTraceLabelWritten,
     L"written",
     L"書き込み完了"},
    {kStringTraceLabelRestart,
     L"restart",
     L"再起動"},
    {kStringTraceLabelImage,
     L"image %s",
     L"イメージ %s"},
};

// The language part of a locale name such as "ja_JP.UTF-8@cjknarrow": what comes before the
// territory, the code set and the modifier.
std::string_view LanguageOfLocale(std::string_view locale)
{
    // Cuts at whichever of the three separators comes first. In "ja_JP.UTF-8" that is the
    // underscore at index 2, which leaves "ja"; "ja.UTF-8" and "ja@cjknarrow" give the same.
    // Without a separator the search returns npos and substr keeps the whole name, so "ja" and "C"
    // come back unchanged, and an empty name stays empty. The result is a view into the caller's
    // characters and is valid only as long as they are.
    return locale.substr(0, locale.find_first_of("_.@"));
}

} // namespace

// Reduces the locale to one of the two languages the table has. There is no failure result: an
// empty or unfamiliar locale name simply means English. The answer is worked out again on each
// call, so code that needs several texts in one language for certain should call this once and
// pass the result to the LoadString that takes a language.
Language GetUserLanguage()
{
    // Held in a local string because LanguageOfLocale returns a view into it. The characters have
    // to stay alive until the comparison is done, and the view must not be kept beyond this
    // function.
    const std::string locale = GetUserMessagesLocale();
    // Compares the whole language part and not just a prefix, so a three-letter code that begins
    // with "ja" does not count as Japanese. The comparison is also case-sensitive. "ja_JP.UTF-8"
    // becomes "ja" and selects Japanese; "en_US.UTF-8", "de_DE", "C" and an empty name select
    // English.
    return LanguageOfLocale(locale) == "ja" ? Language::kJapanese : Language::kEnglish;
}

bool LoadString(int id, Language language, std::wstring& text)
{
    // A linear search from the first row, which needs no sorting and suits a table of this size
    // when texts are fetched one at a time for display. An unknown id costs a pass over the whole
    // table. Code that needs a text again and again in a tight loop should keep the string it got.
    const auto entry =
        std::find_if(std::begin(kStrings), std::end(kStrings), [id](const StringEntry& e) { return e.id == id; });
    // The end of the array is one past the last row and must not be dereferenced, so this test has
    // to come before the row's texts are read.
    if (entry == std::end(kStrings)) {
        // Needed for callers that reuse one string for several lookups: without it a failed lookup
        // would leave the previous text in place, and a caller that ignores the result would show
        // the wrong message. The other LoadString builds on this too, as it returns the string
        // whatever the result was.
        text.clear();
        return false;
    }
    // The assignment copies the characters up to the terminating null, so the caller owns the
    // result and may change it without touching the table. A null character inside a literal would
    // cut the text short there. Only kJapanese selects the Japanese text. A further Language value
    // would get English here until this choice, the row type and GetUserLanguage are extended
    // together.
    text = language == Language::kJapanese ? entry->japanese : entry->english;
    // True means only that the row exists. It does not say that the text is ready to show:
    // kStringMachineError, for instance, still needs its two numbers, each written as at least
    // four hexadecimal digits, so that 0x12 and 0x3 give "ERROR 0012-0003".
    return true;
}

// The short form for callers that want the user's language and know that the id exists. A missing
// id cannot be told from an empty text here, so use the other form where that matters. Some texts
// depend on what is put into them. In kStringInstalling no space stands before the first %s, so a
// value there has to bring its own. In kStringCliAllConfirm the second %s is followed directly by
// the next sentence, so a list put there has to end in a line feed.
std::wstring LoadString(int id)
{
    std::wstring text;
    // The result is dropped on purpose of this form's contract: for an unknown id the call has
    // cleared text, and the caller gets an empty string instead of an error. The language is
    // determined for this one call, so two texts fetched one after the other each go through the
    // locale again.
    LoadString(id, GetUserLanguage(), text);
    // Ampersands come back as they stand in the table, and their meaning depends on where the text
    // is shown. In kStringAboutMenuItem the single one marks the menu's shortcut letter, while the
    // pairs in texts such as kStringCauseAccessDenied belong to shell commands. A control that
    // treats ampersands as shortcut marks would show such a pair as one and spoil the command, so
    // those texts need a control that shows them as written.
    return text;
}
