#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

// trovelin-relay key add|list|revoke, each with --keys FILE: viewer keys from the shell.
struct KeyCommand {
    CLI::App* key = nullptr;
    CLI::App* add = nullptr;
    CLI::App* list = nullptr;
    CLI::App* revoke = nullptr;
    std::string name;
    std::string rooms;  // "1000,2000"
    std::string pages;
    std::string expires;
    bool forTuner = false;
    bool parsed() const { return key != nullptr && key->parsed(); }
};

void addKeyCommand(CLI::App& app, KeyCommand& command);
// The program's exit status.
int runKeyCommand(const KeyCommand& command, const std::string& keysFile);

// The admin key: the first line of `file` when given, else STATE/admin-key, made (and printed
// once on standard error) when missing. Empty, with `why`, when it cannot be had.
std::string loadAdminKey(const std::string& file, const std::filesystem::path& stateFolder,
                         std::string& why);
