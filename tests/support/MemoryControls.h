/*
 * Implements the window's check box, message boxes, file dialog, clipboard, notices and process
 * start in memory. The recording classes append every call, in call order, to a public vector. The
 * scripted chooser draws its answers from a vector. A test fills the inputs before the code under
 * test runs and compares the recorded vectors afterwards. None of these classes takes a lock.
 */
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "ui/CheckBox.h"
#include "ui/Clipboard.h"
#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"
#include "ui/NoticeBox.h"
#include "ui/ProcessStarter.h"

// In-memory stand-ins for the window's check box, message boxes, file dialog, clipboard,
// notices and process start.

class MemoryCheckBox : public CheckBox {
  public:
    explicit MemoryCheckBox(bool checked = false) : checked_(checked) {}
    bool isChecked() const override { return checked_; }
    void setChecked(bool checked) override { checked_ = checked; }

  private:
    bool checked_;
};

// Defaulted equality lets a test compare a whole list of shown messages in one EXPECT_EQ.
struct ShownMessage {
    GbkText text;
    int type;
    GbkText title;
    friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
};

class RecordingMessageBoxes : public MessageBoxes {
  public:
    // A default argument follows the static type of the call, so callers holding a MessageBoxes
    // reference get the base's default title, not this one.
    void show(const GbkText& text, int type, const GbkText& title = {}) override {
        shown.push_back({text, type, title});
    }
    std::vector<ShownMessage> shown;
};

struct FileRequest {
    GbkText title;
    FileFilter filter;
    GbkText initialDirectory;
};

// Answers each dialog with the next prepared answer (empty: cancelled); `whileOpen` runs while
// the dialog is up, as the user's browsing would.
class ScriptedFileChooser : public FileChooser {
  public:
    // The request is recorded and whileOpen runs before any answer is taken, so cancelled dialogs
    // are counted and whileOpen can still add answers; with answers {"a"}, two calls give "a" and
    // then empty.
    GbkText chooseFile(const GbkText& title, const FileFilter& filter,
                       const GbkText& initialDirectory) override {
        requests.push_back({title, filter, initialDirectory});
        if (whileOpen) whileOpen();
        if (answers.empty()) return {};
        GbkText answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<GbkText> answers;
    std::vector<FileRequest> requests;
    std::function<void()> whileOpen;
};

class MemoryClipboard : public Clipboard {
  public:
    void setText(const GbkText& text) override { text_ = text; }
    GbkText readText() const override { return text_; }

  private:
    GbkText text_;
};

class RecordingNotices : public NoticeBox {
  public:
    void show(const GbkText& text) override { shown.push_back(text); }
    std::vector<GbkText> shown;
};

class RecordingProcessStarter : public ProcessStarter {
  public:
    struct Start {
        GbkText commandLine;
        std::vector<GbkText> appended;
        bool operator==(const Start&) const = default;
    };
    // The command line and the appended words are kept apart as passed, so a test can check that
    // the address was not folded into the line.
    void run(const GbkText& commandLine, const std::vector<GbkText>& appended) override {
        started.push_back({commandLine, appended});
    }
    std::vector<Start> started;
};
