/*
 * Keeps the player controls and config.conf in step. Start-up values fill the path box and the
 * check box, the "..." button stores a chosen player, and the check box stores its state only when
 * the file already holds a player path. Message texts are converted to GBK once, into
 * function-local statics.
 */
#include "app/PlayerControls.h"

#include <filesystem>
#include <system_error>

#include "files/IniFile.h"
#include "text/Charset.h"

const GbkText& playerPlaceholder() {
    static const GbkText placeholder = utf8ToGbk("请选择你的播放器路径");
    return placeholder;
}

void loadConfig(const RunDirectory& run, PlayerControls controls, AppConfig& config) {
    if (readConfigFile(run, config)) {
        // The literal "null" means no player and shows the placeholder; any auto value other than
        // "false" checks the box.
        controls.playerPath.setText(config.playPath == "null" ? playerPlaceholder()
                                                              : config.playPath);
        controls.autoPlay.setChecked(config.autoPlay != "false");
        return;
    }
    // Reading failed: only the placeholder is set, and the check box keeps its state.
    controls.playerPath.setText(playerPlaceholder());
}

bool writeConfigKey(const RunDirectory& run, std::string_view key, std::string_view value,
                    MessageBoxes& messages) {
    if (storeConfigKey(run, key, value)) return true;
    static const GbkText failed = utf8ToGbk("配置保存失败!请重试");
    messages.show(failed, MessageBoxes::kExclamation);
    return false;
}

GbkText openFileDialog(FileChooser& chooser, const std::optional<GbkText>& initialDirectory,
                       const std::optional<GbkText>& title, const std::optional<GbkText>& filter,
                       bool keepDirectory) {
    std::error_code error;
    // On failure error is set and saved is empty, which later skips the restore.
    const std::filesystem::path saved = std::filesystem::current_path(error);
    static const GbkText defaultTitle = utf8ToGbk("打开文件");
    static const GbkText defaultFilter = utf8ToGbk("所有文件(*.*)|*.*");
    const GbkText start = initialDirectory ? *initialDirectory : utf8ToGbk(saved.string());
    const GbkText chosen = chooser.chooseFile(
        title ? *title : defaultTitle, parseFileFilter(filter ? *filter : defaultFilter), start);
    if (!keepDirectory && !saved.empty()) std::filesystem::current_path(saved, error);
    return chosen;
}

GbkText playerFilter() {
    return utf8ToGbk("可执行文件(*)|*");  // programs here carry no ".exe"
}

void choosePlayer(PlayerControls controls, FileChooser& chooser, MessageBoxes& messages,
                  const RunDirectory& run, const AppConfig& config) {
    static const GbkText title = utf8ToGbk("打开...");
    // The dialog's answer goes into the box and is read back, so an empty box means cancel.
    controls.playerPath.setText(openFileDialog(chooser, std::nullopt, title, playerFilter()));
    const GbkText chosen = controls.playerPath.text();
    if (!chosen.empty()) {
        writeConfigKey(run, "playPath", chosen, messages);
        return;
    }
    // config is not updated by a choice, so a cancel after an earlier choice shows the start-up
    // value again.
    controls.playerPath.setText(config.playPath);  // as read at start-up, no placeholder
}

void toggleAutoPlay(PlayerControls controls, MessageBoxes& messages, const RunDirectory& run) {
    GbkText value = "false";
    if (controls.autoPlay.isChecked()) {
        // Reads the file rather than config, so a player chosen in this session counts.
        if (readIniValue(configPath(run), "config", "playPath") == "null") {
            static const GbkText rule = utf8ToGbk("你必须先选择播放器的路径才能勾选此项");
            messages.show(rule, MessageBoxes::kExclamation);
            // Unchecked again and nothing written, so the file keeps its former value.
            controls.autoPlay.setChecked(false);
            return;
        }
        value = "true";
    }
    writeConfigKey(run, "auto", value, messages);
}

void showHelp(MessageBoxes& messages) {
    static const GbkText help = utf8ToGbk(
        "必须有播放器路径才能勾选自动播放!\r\n"
        "如果自动播放出现异常,你还可以手动打开你的播放器进行播放,地址已经复制到剪切板");
    messages.show(help, MessageBoxes::kInformation);
}
