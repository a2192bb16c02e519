#pragma once
// A throwaway PostgreSQL server for a benchmark (scripts/pg-test-server, path in
// RTU_PG_TEST_SERVER), in a folder of its own under the current directory, "<name>-<pid>";
// server and folder are removed when this goes. A server that did not start is left with its
// folder, for its log.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

class BenchServer {
public:
    explicit BenchServer(const std::string& name)
        : m_work(std::filesystem::absolute(name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_work);
        // The server runs as an unprivileged user, who must pass through this folder.
        std::filesystem::permissions(m_work, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    ~BenchServer() {
        if (m_started) {
            Script("remove");
            std::filesystem::remove_all(m_work);
        }
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // The script's verb on this server: start, crash, promote, ... True when it succeeded.
    bool Script(const std::string& verb) const {
        const std::string command = std::string(RTU_PG_TEST_SERVER) + " " + verb + " " + Folder();
        return std::system(command.c_str()) == 0;
    }
    bool Start() {
        m_started = Script("start");
        return m_started;
    }

    const std::filesystem::path& Work() const { return m_work; }
    std::string Folder() const { return (m_work / "pg").string(); }

private:
    std::filesystem::path m_work;
    bool m_started = false;
};

} // namespace bench
