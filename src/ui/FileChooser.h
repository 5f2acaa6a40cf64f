#pragma once

#include "files/FileFilterText.h"
#include "text/GbkText.h"

// A modal open-file dialog.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // The chosen file's full path, empty when the user cancels. `initialDirectory` empty means
    // the current directory.
    virtual GbkText chooseFile(const GbkText& title, const FileFilter& filter,
                               const GbkText& initialDirectory) = 0;
};
