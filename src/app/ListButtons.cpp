/*
 * Carries out the list buttons on the streamer list. Import replaces the rows with room numbers
 * read from a chosen file. The two exports build text from every row in order and pass it to one
 * shared writer, which puts the file in the run directory and reports success or failure in a
 * message box. Each GBK caption is converted once, into a function-local static.
 */
#include "app/ListButtons.h"

#include <filesystem>
#include <optional>

#include "files/Export.h"
#include "files/FileBytes.h"
#include "files/FileFilterText.h"
#include "files/RoomImport.h"
#include "text/Charset.h"
#include "ui/RowColumns.h"

namespace {

// The file name is the stem directly followed by the stamp and ".txt", inside the run directory.
// Only the result of writeFileBytes decides which message appears.
void writeExport(const GbkText& stem, const GbkText& stamp, const GbkText& content,
                 MessageBoxes& messages, const RunDirectory& run) {
    static const GbkText done = utf8ToGbk("导出完成");
    static const GbkText failed = utf8ToGbk("导出失败!请重试");
    if (writeFileBytes(run.file(stem + stamp + ".txt"), content)) {
        messages.show(done, MessageBoxes::kNoIcon);
    } else {
        messages.show(failed, MessageBoxes::kExclamation);
    }
}

}  // namespace

void importRoomNumbers(ListView& streamers, FileChooser& chooser, MessageBoxes& messages,
                       const RunDirectory& run) {
    static const GbkText filter = utf8ToGbk("文本文件（*.txt）|*.txt");
    static const GbkText title = utf8ToGbk("打开文件");
    // The chooser opens in the run directory; an empty result means nothing was chosen, and the
    // list is left untouched.
    const GbkText chosen = chooser.chooseFile(title, parseFileFilter(filter), run.text());
    if (chosen.empty()) return;
    // Read first: a file that cannot be read must not cost the user the list.
    const std::optional<ByteBuffer> bytes =
        readRegularFile(std::filesystem::path(gbkToUtf8(chosen)), kImportLimitBytes);
    // The chosen GBK path is converted to UTF-8 for the filesystem, and the read is capped at
    // kImportLimitBytes.
    if (!bytes) {
        static const GbkText failed = utf8ToGbk("导入失败!请重试");
        messages.show(failed, MessageBoxes::kExclamation);
        return;
    }
    // Rows are cleared only after a successful read. Each room number the parser yields becomes a
    // new row with only its room column filled.
    streamers.deleteAllRows();
    forEachRoomNumber(bytes->view(), [&](const GbkText& room) {
        const int row = streamers.appendRow();
        streamers.setCellText(row, StreamerColumn::kRoom, room);
    });
}

GbkText playlistText(const ListView& streamers) {
    GbkText content;
    const int rows = streamers.rowCount();
    for (int row = 0; row < rows; ++row) {
        // Each row contributes one playlistEntry of its title, room and permanent address,
        // appended in row order with no separator added here.
        content += playlistEntry(streamers.cellText(row, StreamerColumn::kTitle),
                                 streamers.cellText(row, StreamerColumn::kRoom),
                                 streamers.cellText(row, StreamerColumn::kPermanent));
    }
    return content;
}

GbkText idTitleText(const ListView& streamers) {
    GbkText content;
    const int rows = streamers.rowCount();
    for (int row = 0; row < rows; ++row) {
        // One line per row, ending in CRLF: room "123" and title "abc" give "123,abc\r\n". An
        // empty list gives empty content, which writeExport is still asked to write.
        content += streamers.cellText(row, StreamerColumn::kRoom) + "," +
                   streamers.cellText(row, StreamerColumn::kTitle) + "\r\n";
    }
    return content;
}

void exportSources(const ListView& streamers, MessageBoxes& messages, const RunDirectory& run,
                   const GbkText& stamp) {
    static const GbkText stem = utf8ToGbk("YY直播源");
    writeExport(stem, stamp, playlistText(streamers), messages, run);
}

void exportIdTitles(const ListView& streamers, MessageBoxes& messages, const RunDirectory& run,
                    const GbkText& stamp) {
    static const GbkText stem = utf8ToGbk("YY直播ID+直播地址有效性");
    writeExport(stem, stamp, idTitleText(streamers), messages, run);
}
