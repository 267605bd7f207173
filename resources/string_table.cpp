#include "resources/string_table.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/text.h"

namespace {

struct StringEntry {
    int id;
    const wchar_t* english;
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
};

// The language part of a locale name such as "ja_JP.UTF-8@cjknarrow": what comes before the
// territory, the code set and the modifier.
std::string_view LanguageOfLocale(std::string_view locale)
{
    return locale.substr(0, locale.find_first_of("_.@"));
}

} // namespace

Language GetUserLanguage()
{
    const std::string locale = GetUserMessagesLocale();
    return LanguageOfLocale(locale) == "ja" ? Language::kJapanese : Language::kEnglish;
}

bool LoadString(int id, Language language, std::wstring& text)
{
    const auto entry =
        std::find_if(std::begin(kStrings), std::end(kStrings), [id](const StringEntry& e) { return e.id == id; });
    if (entry == std::end(kStrings)) {
        text.clear();
        return false;
    }
    text = language == Language::kJapanese ? entry->japanese : entry->english;
    return true;
}

std::wstring LoadString(int id)
{
    std::wstring text;
    LoadString(id, GetUserLanguage(), text);
    return text;
}
