#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "service/ServiceEndpoints.h"

// trovelin-cli watch add|remove|list|test|run: the watch rules from a shell, and their poller
// without a relay.
struct WatchCommand {
    CLI::App* watch = nullptr;
    CLI::App* add = nullptr;
    CLI::App* remove = nullptr;
    CLI::App* list = nullptr;
    CLI::App* test = nullptr;
    CLI::App* run = nullptr;
    std::string stateDir;
    std::string name;
    std::vector<std::string> rooms;
    std::string pages;
    std::string title;
    std::string action = "notify";
    double seconds = 60;
    int rate = 30;
    std::vector<std::string> webhooks;
    std::vector<std::string> ntfyTopics;
    bool noDesktop = false;
    std::string recordDir;
    double forSeconds = 0;
};

// Adds the subcommands and their options to the app.
void addWatchCommand(CLI::App& app, WatchCommand& command);
// Runs the one parsed; the program's exit status.
int runWatchCommand(const WatchCommand& command, const ServiceEndpoints& endpoints);
