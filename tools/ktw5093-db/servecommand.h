#pragma once

#include <CLI/CLI.hpp>

#include <string>

// `ktw5093-db serve` (the line view) and `ktw5093-db serve-user` (a line of its users file),
// where the line view is built.
struct ServeCommands {
    CLI::App* serve = nullptr;
    CLI::App* user = nullptr;
};
ServeCommands AddServeCommands(CLI::App& app);
// Runs the parsed one; returns the exit code.
int RunServeCommand(const ServeCommands& commands, const std::string& conninfo, bool quiet);
