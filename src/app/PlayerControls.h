#pragma once

// The player group of the window: the path box 播放器路径, its "..." button, the check box
// 选择框1 and the help button, with config.conf behind them.
#include <optional>
#include <string_view>

#include "files/Config.h"
#include "files/RunDirectory.h"
#include "text/GbkText.h"
#include "ui/Caption.h"
#include "ui/CheckBox.h"
#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"

// The player controls of the window: the edit box 播放器路径 and the check box 选择框1.
struct PlayerControls {
    Caption& playerPath;
    CheckBox& autoPlay;
};

// "请选择你的播放器路径", shown while no player is configured.
const GbkText& playerPlaceholder();

// Reads config.conf into `config` and the controls, or creates it with the defaults. An
// existing file is never rewritten here.
void loadConfig(const RunDirectory& run, PlayerControls controls, AppConfig& config);

// Writes one key of the section `config`; shows "配置保存失败!请重试" when that fails.
bool writeConfigKey(const RunDirectory& run, std::string_view key, std::string_view value,
                    MessageBoxes& messages);

// The open-file dialog: title "打开文件" and filter "所有文件(*.*)|*.*" when absent. Unless
// `keepDirectory`, the current directory is the same afterwards as before. Empty on cancel.
GbkText openFileDialog(FileChooser& chooser, const std::optional<GbkText>& initialDirectory = {},
                       const std::optional<GbkText>& title = {},
                       const std::optional<GbkText>& filter = {}, bool keepDirectory = false);

// The filter of the player dialog: programs on this platform.
GbkText playerFilter();

// The "..." button: choose the player and store it, or on cancel show the start-up value.
void choosePlayer(PlayerControls controls, FileChooser& chooser, MessageBoxes& messages,
                  const RunDirectory& run, const AppConfig& config);

// The check box was clicked and has its new state: store it, unless no player was chosen.
void toggleAutoPlay(PlayerControls controls, MessageBoxes& messages, const RunDirectory& run);

// The help button.
void showHelp(MessageBoxes& messages);
