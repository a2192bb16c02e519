// The station's start with years of records: a results file of 100,000 and of 1,000,000 records
// (a decade of a busy line), the station started on it offscreen, with and without a line
// database, each start in a process of its own. Prints the time from the program's start to the
// window shown and the process's peak memory (VmHWM) then.
//
//   build-bench/bench/stationstart [RECORDS...]
//
// The database is a throwaway PostgreSQL server (scripts/pg-test-server) with a fresh schema per
// start; the forwarder then begins sending the file's records on its thread (its own figures
// belong to the database's benchmarks).
#include "resultstext.h"

#include "check/plan.h"
#include "station/stationoptions.h"
#include "station/window/stationwindow.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const auto kProgramStart = std::chrono::steady_clock::now();

long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// One start: prints "MILLISECONDS PEAK_KB" once the window is shown, and ends at once.
int Start(int argc, char** argv, const std::string& results, const std::string& plan,
          const std::string& database) {
    QApplication app(argc, argv);
    rtu::station::StationOptions options;
    options.planPath = plan;
    options.resultsPath = results;
    options.station = "line3-bench2";
    options.database = database;
    rtu::station::StationWindow window(options);
    window.show();
    QApplication::processEvents();
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - kProgramStart);
    std::printf("%lld %ld\n", static_cast<long long>(shown.count()), PeakKilobytes());
    std::fflush(stdout);
    _exit(0); // the forwarder's thread is not waited for
}

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

void WriteResults(const std::string& path, long long records, const std::string& plan,
                  const std::string& sha256) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bench::ResultsHeader();
    std::string block;
    for (long long i = 0; i < records; ++i) {
        block += bench::ResultsRow(i, plan, sha256);
        if (block.size() > (1u << 20)) {
            file << block;
            block.clear();
        }
    }
    file << block;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--start") {
        return Start(1, argv, argv[2], argv[3], argv[4]);
    }
    std::vector<long long> sizes{100000, 1000000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) {
            sizes.push_back(std::atoll(argv[i]));
        }
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("stationstart-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string plan = (dir / "line3.toml").string();
    std::filesystem::copy_file(KTW5093_DEFAULT_PLAN, plan);
    const std::string sha256 = rtu::check::LoadPlanFile(plan).sha256;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::printf("%10s  %-8s  %14s  %12s  %10s\n", "records", "database", "window shown", "peak",
                "file");
    for (const long long records : sizes) {
        const std::string results = (dir / ("line3-" + std::to_string(records) + ".csv")).string();
        WriteResults(results, records, plan, sha256);
        const double fileMb = static_cast<double>(std::filesystem::file_size(results)) / 1e6;
        for (const bool withDatabase : {false, true}) {
            std::string database = "-";
            const std::string server = (dir / "pg").string();
            if (withDatabase) {
                Run(std::string(KTW5093_PG_TEST_SERVER) + " start " + server + " >/dev/null");
                std::ifstream conninfo(server + "/conninfo");
                std::getline(conninfo, database);
                Run(std::string(KTW5093_DB_PATH) + " --database '" + database +
                    "' init -q >/dev/null");
            }
            const std::string line =
                Run(self + " --start " + results + " " + plan + " '" +
                    (withDatabase ? database : std::string()) + "' 2>/dev/null");
            long long ms = -1;
            long kb = -1;
            std::sscanf(line.c_str(), "%lld %ld", &ms, &kb);
            std::printf("%10lld  %-8s  %11lld ms  %9.1f MB  %7.1f MB\n", records,
                        withDatabase ? "yes" : "no", ms, static_cast<double>(kb) / 1024.0, fileMb);
            std::fflush(stdout);
            if (withDatabase) {
                Run(std::string(KTW5093_PG_TEST_SERVER) + " remove " + server + " >/dev/null");
            }
        }
        std::filesystem::remove(results);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
