/*
 * Turns recorded module tests into a statistics table on stdout and, if asked, an HTML page. The
 * options become a Selection and, in step with it, two lists of filter descriptions, one in
 * English and one in Chinese. Records come from results files or the database and are sorted by
 * time; if no plan was given, the one the records name is looked for. BuildReport then makes a
 * single report that both outputs share. The order matters: the plan search needs the records, and
 * the headings need the finished filter lists. Each refusal goes to stderr and returns 2.
 */
#include "statscommand.h"

#include "check/plan.h"
#include "check/recordsplan.h"
#include "check/reportfile.h"
#include "check/resultsfile.h"
#include "check/utf8path.h"
#include "stats/reportdocs.h"
#ifdef RTU_WITH_DATABASE
#include "database/connection.h"
#include "statsdatabase.h"
#endif

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kCommand = "ktw5093-check stats";
constexpr int kUsageExit = 2;

int Refuse(const std::string& message) {
    std::cerr << kCommand << ": " << message << '\n';
    return kUsageExit;
}

// "2026-12-15" or "2026-12-15T08:00:00Z" (UTC).
std::optional<std::chrono::sys_seconds> SinceTime(const std::string& text) {
    // A text of ten characters is taken as a date and completed to midnight UTC: "2026-12-15"
    // becomes "2026-12-15T00:00:00Z". Any other length goes to the parser unchanged, and what it
    // cannot read comes back as an empty optional.
    const auto when =
        rtu::check::RecordTimeFromText(text.size() == 10 ? text + "T00:00:00Z" : text);
    if (!when) {
        return std::nullopt;
    }
    // Rounds down, so a fraction of a second moves the limit earlier and never leaves out a record
    // from within that second.
    return std::chrono::floor<std::chrono::seconds>(*when);
}

// Written whole beside the file, then renamed over it: a report is never left cut short.
bool WriteWhole(const std::string& path, const std::string& text, std::string& problem) {
    // Turns the exception into a text for Refuse. The problem is set only when the result is
    // false; an exception not derived from std::runtime_error passes through to the caller.
    try {
        rtu::check::ReplaceFileContents(path, text);
        return true;
    } catch (const std::runtime_error& error) {
        problem = error.what();
        return false;
    }
}

} // namespace

// main drops the program's name before calling, so argv[0] is "stats" here, and the parser skips
// it as it would a program name.
int RunStatsCommand(int argc, const char* const* argv) {
    CLI::App app{"The measurement statistics of results files or of the line database: per analog "
                 "channel count, mean, "
                 "standard deviation, min, max, Cp, Cpk, Pp, Ppk, the readings beyond the limits, "
                 "the share of marginal passes and the control chart's rules; failures by step; "
                 "first-pass yield by hour.\nExit codes: 0 done, 2 usage or input error.",
                 kCommand};
    app.get_formatter()->column_width(30);
    std::vector<std::string> files;
    std::string since;
    std::string station;
    std::string socket;
    std::string planPath;
    std::string htmlPath;
    std::size_t last = rtu::stats::kDefaultLastModules;
    std::size_t baseline = rtu::stats::kDefaultBaseline;
    bool quiet = false;
    // A build without the database client leaves this and the option pointer below unused; the
    // attribute keeps the compiler quiet about it.
    [[maybe_unused]] std::string database;
    [[maybe_unused]] CLI::Option* results =
        app.add_option("--results", files,
                       "results files (the check's --csv, the station's); "
                       "several are read one after the other")
            ->type_name("FILE...");
#ifdef RTU_WITH_DATABASE
    // The two sources cannot be mixed: the parser refuses --database together with --results.
    app.add_option("--database", database,
                   "the records of the line database instead: a libpq connection string or URI "
                   "(empty: KTW5093_DATABASE, else libpq's PGHOST, PGSERVICE, ...)")
        ->type_name("CONNINFO")
        ->excludes(results);
#endif
    app.add_option("--since", since,
                   "only records from this UTC time on: 2026-12-15 or 2026-12-15T08:00:00Z "
                   "(default: all)")
        ->type_name("TIME");
    app.add_option("--station", station, "only this station's records (default: every station)")
        ->type_name("NAME");
    app.add_option("--socket", socket, "only this test socket's records (default: every socket)")
        ->type_name("NAME");
    app.add_option("--plan", planPath,
                   "the limits, units and marginal bands of this plan, and only the records "
                   "judged by this version of it (default: no limits, every record)")
        ->type_name("FILE");
    app.add_option("--last", last,
                   "the last N judged modules; 0: every one, the whole population (default: 50)")
        ->type_name("N")
        ->check(CLI::Range(std::size_t(0), std::size_t(1000000000))); // -1 would wrap around
    // One point alone has no spread to draw limits from, so the smallest baseline is two.
    app.add_option("--baseline", baseline,
                   "the control chart's centre and limits from its first N points (default: 20)")
        ->type_name("N")
        ->check(CLI::Range(std::size_t(2), std::size_t(1000000)));
    app.add_option("--html", htmlPath, "also write the report as a self-contained HTML page")
        ->type_name("FILE");
    std::string htmlLanguage = "zh";
    // Other values are refused while parsing, so the code further down can test for "en" alone and
    // take the rest as Chinese.
    app.add_option("--html-language", htmlLanguage,
                   "the HTML page's language: zh, the station's Chinese, or en (default: zh); the "
                   "table on stdout is English")
        ->type_name("LANG")
        ->check(CLI::IsMember({"zh", "en"}));
    app.add_flag("-q,--quiet", quiet, "print no table (default: the table on stdout)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << kCommand << ": " << error.what() << "\nTry '" << kCommand << " --help'.\n";
        return kUsageExit;
    }

#ifdef RTU_WITH_DATABASE
    // Counts the option instead of testing its text, because an empty --database is valid and
    // means the connection named by the environment.
    const bool fromDatabase = app.count("--database") > 0;
#else
    const bool fromDatabase = false; // a build without the database client has no --database
#endif
    if (files.empty() && !fromDatabase) {
        return Refuse("--results FILE or --database CONNINFO is required");
    }
    // Before anything is read or printed: a report that cannot be written is refused first.
    if (!htmlPath.empty()) {
        if (const std::string problem = rtu::check::ReplaceProblem(htmlPath); !problem.empty()) {
            return Refuse(htmlPath + ": cannot write this report file (" + problem + ")");
        }
    }

    rtu::stats::Selection selection;
    selection.lastModules = last;
    std::vector<std::string> filters;   // for the table, in English
    std::vector<std::string> filtersZh; // for a Chinese page
    // Adds to both lists at once, so that the English and the Chinese description have the same
    // entries in the same order.
    const auto filter = [&](std::string english, std::string chinese) {
        filters.push_back(std::move(english));
        filtersZh.push_back(std::move(chinese));
    };
    if (!since.empty()) {
        selection.since = SinceTime(since);
        if (!selection.since) {
            return Refuse("--since " + since + " is not 2026-12-15 or 2026-12-15T08:00:00Z");
        }
        filter("since " + since, "自 " + since + " 起");
    }
    // Counted, unlike --since, which is tested for being empty: --station "" still sets a filter,
    // for the empty name. --socket works the same way.
    if (app.count("--station") > 0) {
        selection.station = station;
        filter("station " + station, "测试站 " + station);
    }
    if (app.count("--socket") > 0) {
        selection.socket = socket;
        filter("socket " + socket, "测试座 " + socket);
    }
    std::optional<rtu::check::CheckPlan> plan;
    if (!planPath.empty()) {
        try {
            plan = rtu::check::LoadPlanFile(planPath);
        } catch (const rtu::check::PlanError& error) {
            return Refuse(error.what());
        }
        // The whole hash goes into the selection; the twelve characters below are only for
        // display.
        selection.planSha256 = plan->sha256;
        const std::string version = " (SHA-256 " + plan->sha256.substr(0, 12) + "...)";
        filter("plan " + planPath + version, "测试方案 " + planPath + version);
    }
    // Added whatever the options are, and last, so both lists have at least one entry. The
    // insertion before end() - 1 further down relies on that.
    filter(last == 0 ? "every judged module" : "last " + std::to_string(last) + " judged modules",
           last == 0 ? "全部已判定模块" : "最近 " + std::to_string(last) + " 个已判定模块");

    std::vector<rtu::check::ResultRecord> records;
    std::string source;
#ifdef RTU_WITH_DATABASE
    if (fromDatabase) {
        const std::string problem = ReadDatabaseRecords(rtu::database::ChosenConninfo(database),
                                                        selection, records, source);
        if (!problem.empty()) {
            return Refuse(problem);
        }
    }
#endif
    for (const std::string& file : files) {
        // Reading takes a file not there as one without records (the check makes it with its
        // first); here it is a mistyped name, not a line that tested nothing.
        std::error_code error;
        if (!std::filesystem::exists(rtu::check::PathFromUtf8(file), error)) {
            return Refuse(file + ": no such file");
        }
        // One file with a problem ends the whole command, so no statistics are made from only some
        // of the files named. A torn last line is milder: it is reported and the file's other
        // records still count.
        rtu::check::ResultsFileState state = rtu::check::ReadResultsFile(file);
        if (!state.problem.empty()) {
            return Refuse(state.problem);
        }
        if (state.contents.torn) {
            std::cerr << kCommand << ": " << file << ":" << state.contents.torn->line
                      << ": a last line without its line end (a write cut short), not counted\n";
        }
        // Moved rather than copied, as the state is dropped at the end of each round.
        records.insert(records.end(), std::make_move_iterator(state.contents.records.begin()),
                       std::make_move_iterator(state.contents.records.end()));
        source += (source.empty() ? "" : ", ") + file;
    }
    // Several files (several stations) are taken in time order, so that the window's last
    // modules are the last tested.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    std::string shownPlan = planPath;
    if (!plan) {
        // Without --plan the limits are those of the plan the records name, when the file there
        // is still the version that judged them; else it is said once how to give them.
        std::vector<std::string> folders;
        // The places to look for the plan are the folders of the results files: "line/a.csv" gives
        // "line", and a bare "a.csv" gives an empty text. With --database there are no files and
        // the list stays empty.
        for (const std::string& file : files) {
            folders.push_back(
                rtu::check::Utf8FromPath(rtu::check::PathFromUtf8(file).parent_path()));
        }
        rtu::check::RecordsPlan named = rtu::check::PlanOfRecords(records, folders);
        if (named.plan) {
            // From here on a plan found this way acts like one given with --plan: it supplies the
            // limits, and its hash goes into the selection.
            plan = std::move(named.plan);
            shownPlan = named.path;
            selection.planSha256 = plan->sha256;
            const std::string version = plan->sha256.substr(0, 12) + "...";
            // Put before the last entry, so the module window still ends the description: "since
            // ..., plan ..., last 50 judged modules".
            filters.insert(filters.end() - 1, "plan " + named.path +
                                                  " (named by the records, SHA-256 " + version + ")");
            filtersZh.insert(filtersZh.end() - 1,
                             "测试方案 " + named.path + "（记录所载，SHA-256 " + version + "）");
        } else if (!named.why.empty()) {
            // Only a notice: the report is still made, without limits, and the exit code is not
            // changed by it.
            std::cerr << kCommand << ": no limits, Cp or Cpk: " << named.why
                      << "; give the plan with --plan FILE\n";
        }
    }

    // The pointer is null when there is no plan; otherwise it points into the local optional,
    // which lives until the function returns.
    const rtu::stats::StatsReport report =
        rtu::stats::BuildReport(records, selection, plan ? &*plan : nullptr, baseline);
    const auto joined = [](const std::vector<std::string>& parts, const std::string& comma) {
        std::string text;
        for (const std::string& part : parts) {
            text += (text.empty() ? "" : comma) + part;
        }
        return text;
    };
    // Built only after the plan search, which may have added a filter and changed the plan shown.
    const rtu::stats::ReportHeading heading{source, joined(filters, ", "), shownPlan};
    const bool english = htmlLanguage == "en";
    // --quiet drops the table alone; an HTML page that was asked for is still written.
    if (!quiet) {
        rtu::stats::WriteStatsTable(std::cout, report, heading);
    }
    if (!htmlPath.empty()) {
        std::string problem;
        const rtu::stats::ReportHeading pageHeading =
            english ? heading
                    : rtu::stats::ReportHeading{source, joined(filtersZh, "，"), shownPlan};
        const std::string page = rtu::stats::StatsHtml(
            report, pageHeading,
            english ? rtu::stats::ReportLanguage::English : rtu::stats::ReportLanguage::Chinese);
        // The check at the start cannot foresee everything, such as a disk that fills up
        // meanwhile, so the write can still fail here, after the table was printed.
        if (!WriteWhole(htmlPath, page, problem)) {
            return Refuse(problem);
        }
    }
    return 0;
}
