#pragma once

// The four list buttons: 导入 房间号 (import), 导出 直播源 and 导出ID标题 (the two exports);
// 提取 直播源 is the batch extraction.
#include "files/RunDirectory.h"
#include "text/GbkText.h"
#include "ui/FileChooser.h"
#include "ui/ListView.h"
#include "ui/MessageBoxes.h"

// The import button: replaces the streamer list with the room numbers of a chosen text file.
// A file that cannot be read leaves the list as it was and says so.
void importRoomNumbers(ListView& streamers, FileChooser& chooser, MessageBoxes& messages,
                       const RunDirectory& run);

// The two files' contents from the streamer list, every row in order.
GbkText playlistText(const ListView& streamers);
GbkText idTitleText(const ListView& streamers);

// The export buttons: write the file named by the stem and `stamp` (the date-time text) in the
// run directory, then say "导出完成", or "导出失败!请重试" when it could not be written.
void exportSources(const ListView& streamers, MessageBoxes& messages, const RunDirectory& run,
                   const GbkText& stamp);
void exportIdTitles(const ListView& streamers, MessageBoxes& messages, const RunDirectory& run,
                    const GbkText& stamp);
