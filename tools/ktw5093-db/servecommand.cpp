/*
 * Adds the line view's two subcommands to the program's command line and runs the one that was
 * parsed. AddServeCommands binds the options to one static Parsed object, the parse done by the
 * caller fills it, and RunServeCommand reads it, so they must be called in that order. serve-user
 * prints a users-file line and ends; serve blocks in the server until it stops, with a second
 * thread waiting for the signals that end it.
 */
#include "servecommand.h"

#include "database/connection.h"
#include "lineview/server.h"
#include "lineview/users.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kProgram = "ktw5093-db";
constexpr int kUsageExit = 2;

// What the parse fills in. The minutes are kept as a plain number here and become a duration only
// in RunServeCommand.
struct Parsed {
    rtu::lineview::ServeOptions serve;
    long quietMinutes = 15;
    std::string usersFile;
    std::string userName;
};
// The command line library holds references into this object from AddServeCommands until the
// parse, so it must outlive both calls; a local variable in AddServeCommands would be gone by
// then.
Parsed& Options() {
    static Parsed parsed;
    return parsed;
}

// A password from stdin, without echo where it is a terminal.
std::string ReadPassword() {
    termios saved{};
    // Both tests must hold: with a pipe or a file there is no echo to switch off, and without the
    // saved settings nothing could be put back. The prompt is then left out too.
    const bool terminal = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // The prompt goes to stderr, because stdout carries the users-file line and is often
        // redirected into that file.
        std::cerr << "password: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string password;
    // One line without its line end; input that ends at once gives an empty password, which is
    // passed on as it is.
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With the echo off the user's Enter did not show, so the line is ended here.
        std::cerr << '\n';
    }
    return password;
}

} // namespace

ServeCommands AddServeCommands(CLI::App& app) {
    Parsed& o = Options();
    ServeCommands commands;
    commands.serve = app.add_subcommand(
        "serve", "serve the line view: the line's figures live in a browser (read-only)");
    commands.serve
        ->add_option("--listen", o.serve.listen,
                     "HOST:PORT to listen on (default: 127.0.0.1:8093; port 0: any)")
        ->type_name("HOST:PORT");
    commands.serve
        ->add_option("--users", o.serve.users,
                     "users file (serve-user makes its lines): every page needs a "
                     "login; needed beyond loopback")
        ->type_name("FILE");
    commands.serve
        ->add_option("--certificate", o.serve.certificate,
                     "TLS certificate (PEM), with --key: HTTPS; needed beyond loopback")
        ->type_name("FILE");
    commands.serve->add_option("--key", o.serve.key, "TLS private key (PEM)")->type_name("FILE");
    commands.serve->add_flag("--wall-screen", o.serve.wallScreen,
                             "serve read-only WITHOUT a login, also beyond loopback (the big "
                             "screen over the line); said at start");
    commands.serve
        ->add_option("--time-zone", o.serve.timeZone,
                     "the line's time zone for 'today' and hours (default: TZ, else "
                     "/etc/timezone, else UTC)")
        ->type_name("ZONE");
    // The upper limit is one week: 7 * 24 * 60 = 10080 minutes. A value outside the range already
    // fails the parse.
    commands.serve
        ->add_option("--quiet-after", o.quietMinutes,
                     "minutes without a record before a station is shown as quiet "
                     "(default: 15)")
        ->type_name("MINUTES")
        ->check(CLI::Range(1, 10080));
    commands.serve
        ->add_option("--last", o.serve.lastModules,
                     "judged modules per station the capability is taken over "
                     "(default: 50)")
        ->type_name("N")
        ->check(CLI::Range(2, 100000));
    commands.user = app.add_subcommand(
        "serve-user", "print a users-file line for NAME with the password read from stdin "
                      "(PBKDF2-SHA256, a random salt); append it to the users file");
    commands.user->add_option("NAME", o.userName, "the user's name")->required();
    return commands;
}

int RunServeCommand(const ServeCommands& commands, const std::string& conninfo, bool quiet) {
    Parsed& o = Options();
    if (commands.user->parsed()) {
        try {
            std::cout << rtu::lineview::UserLine(o.userName, ReadPassword()) << '\n';
            return 0;
        } catch (const rtu::lineview::UsersError& error) {
            std::cerr << kProgram << ": " << error.what() << '\n';
            return kUsageExit;
        }
    }
    o.serve.conninfo = rtu::database::ChosenConninfo(conninfo);
    o.serve.quietAfter = std::chrono::minutes(o.quietMinutes);
    // SIGINT and SIGTERM end the server from a thread of their own, so that it stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the server starts, because new threads inherit the mask: the signals then
    // stay pending for sigwait instead of ending the process in whichever thread they reach.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A browser that closes its connection early then gives a write error instead of ending the
    // whole program.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread waiter;
    try {
        std::ostringstream discard;
        rtu::lineview::Serve(o.serve, quiet ? static_cast<std::ostream&>(discard) : std::cout,
                             [&](std::function<void()> stop) {
                                 // The set and `stop` are copied, as this thread runs on after the
                                 // callback has returned.
                                 waiter = std::thread([signals, stop] {
                                     int signal = 0;
                                     sigwait(&signals, &signal);
                                     stop();
                                 });
                             });
    } catch (const rtu::lineview::ServeError& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
        // No thread exists if Serve failed before handing over its stop function. Otherwise it may
        // still sit in sigwait, and join would wait forever without this signal.
        if (waiter.joinable()) {
            pthread_kill(waiter.native_handle(), SIGTERM);
            waiter.join();
        }
        return kUsageExit;
    }
    // The same after a normal end. The woken thread calls `stop` once more, so that must remain
    // callable after Serve has returned.
    if (waiter.joinable()) {
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    return 0;
}
