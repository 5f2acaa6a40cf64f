#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The web player's files (our pages, script and style, and hls.js) in one folder.
class WebFiles {
  public:
    // An empty root: the installed folder beside the program (PREFIX/share/trovelin/web) when
    // there is one, else the build tree's.
    explicit WebFiles(std::string root = {});

    const std::string& root() const { return root_; }
    // The bytes of a file directly in the folder; nothing for a name that is not a plain file
    // name, a file that is not there, or one over 8 MiB.
    std::optional<std::string> read(std::string_view name) const;

  private:
    std::string root_;
};

// The content type a web file is served with, by its name's extension.
std::string webContentType(std::string_view name);

// The template with each {{name}} replaced by its value (markup, escaped by the caller);
// a name without a value is left as it is.
std::string fillTemplate(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& values);
