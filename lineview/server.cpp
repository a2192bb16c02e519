/*
 * Serves the line view's page, live figures, CSV downloads and SVG charts over HTTP or HTTPS,
 * behind an optional login. Serve refuses unfit options first, then registers the handlers, binds
 * the port, hands the caller a stop function and blocks until the server ends. Each request meets
 * the session check before routing, and the security headers are added to its answer afterwards.
 * Figures come from the watcher's newest snapshot, while a serial's history is read from the
 * database on request through the connection pool. Handlers run on worker threads and hold what
 * they share by shared_ptr.
 */
#include "lineview/server.h"

#include "database/connection.h"
#include "lineview/assets.h"
#include "lineview/connectionpool.h"
#include "lineview/pagedata.h"
#include "lineview/tables.h"
#include "lineview/users.h"
#include "lineview/watcher.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace rtu::lineview {

namespace {

// httplib keeps a worker on a connection while it is served, so an open event stream holds one
// until it closes. With 48 of the 64 held that way, 16 remain for other requests.
constexpr int kWorkers = 64;
// Live pages at once; the rest of the workers stay for the requests of those pages.
constexpr int kMaxLivePages = 48;
// The longest a live page waits before something is written to it. A failed write is how a browser
// that has gone is noticed when no figure changes.
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr auto kFailedLoginPause = std::chrono::seconds(1);
constexpr const char* kCookie = "ktw5093_session";

// Only the page's own files: no inline script or style, nothing from elsewhere, no framing.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// A TZ that is empty or begins with ':' is passed over, since the result must be a zone name the
// database can take: ":/etc/localtime" falls through to the first line of /etc/timezone. The name
// itself is not checked here.
std::string DefaultTimeZone() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0' && *tz != ':') {
        return tz;
    }
    std::ifstream in("/etc/timezone");
    std::string zone;
    if (in && std::getline(in, zone) && !zone.empty()) {
        return zone;
    }
    return "UTC";
}

// Walks the header's parts between semicolons and returns the first match. In "a=1;
// ktw5093_session=ab12" the second part loses its leading blank, matches "ktw5093_session=" and
// gives "ab12". The '=' belongs to the comparison, so a longer cookie name does not match; a
// cookie with an empty value gives an empty string, not nullopt.
std::optional<std::string> CookieValue(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) {
            end = header.size();
        }
        std::string part = header.substr(at, end - at);
        const std::size_t start = part.find_first_not_of(' ');
        part = start == std::string::npos ? std::string() : part.substr(start);
        if (part.rfind(name + "=", 0) == 0) {
            return part.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return std::nullopt;
}

void Send(httplib::Response& response, const std::string& body, const char* type) {
    response.set_content(body, type);
}

// The name goes into the quoted header as it is, so pass fixed names without quotes or line ends.
void SendCsv(httplib::Response& response, const Table& table, const std::string& name) {
    response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    response.set_content(CsvOf(table), "text/csv; charset=utf-8");
}

// An empty SVG is the chart functions' way to say there is nothing to draw, and becomes a 404.
void SendSvg(httplib::Response& response, const std::string& svg) {
    if (svg.empty()) {
        response.status = 404;
        response.set_content("no such chart", "text/plain; charset=utf-8");
        return;
    }
    response.set_content(svg, "image/svg+xml; charset=utf-8");
}

// The snapshot's JSON, made once per version however many pages take it.
class JsonCache {
public:
    // The lock is held while the JSON is made, so pages woken together by a new version wait for
    // one build instead of each making their own. The returned pointer keeps its text alive for a
    // page still sending it after a newer version has replaced it here.
    std::shared_ptr<const std::string> Of(const std::shared_ptr<const Snapshot>& snapshot) {
        std::lock_guard lock(m_mutex);
        if (!m_json || m_version != snapshot->version) {
            m_json = std::make_shared<const std::string>(SnapshotJson(*snapshot));
            m_version = snapshot->version;
        }
        return m_json;
    }

private:
    std::mutex m_mutex;
    long m_version = -1;
    std::shared_ptr<const std::string> m_json;
};

// Shared by the handlers on all workers. login, users and secure are set before listening starts
// and only read afterwards, so they have no lock; a change while serving would need one. Sessions
// locks itself.
struct Guard {
    bool login = false;
    Users users;
    // One password derivation at a time: a flood of logins costs one core, not all of them,
    // and tries no more than a few passwords a second.
    std::mutex checking;
    Sessions sessions;
    bool secure = false;
};

std::string LoginPage(bool failed) {
    std::string page = kLoginHtml;
    const std::string marker = "<!--message-->";
    const auto at = page.find(marker);
    if (at != std::string::npos) {
        page.replace(at, marker.size(),
                     failed ? "<p class=\"error\">用户名或密码错误。</p>" : std::string());
    }
    return page;
}

} // namespace

void Serve(const ServeOptions& options, std::ostream& out,
           const std::function<void(std::function<void()> stop)>& ready) {
    const Endpoint endpoint = ParseListen(options.listen);
    const bool loopback = IsLoopback(endpoint.host);
    // Either option alone counts as asking for TLS, so half a pair is refused below instead of
    // being served as plain HTTP.
    const bool tls = !options.certificate.empty() || !options.key.empty();
    if (tls && (options.certificate.empty() || options.key.empty())) {
        throw ServeError("--certificate and --key go together");
    }
    auto guard = std::make_shared<Guard>();
    guard->secure = tls;
    if (!options.users.empty()) {
        try {
            guard->users = Users::Load(options.users);
        } catch (const UsersError& error) {
            throw ServeError(error.what());
        }
        guard->login = true;
    }
    // Loopback may go without login and TLS. Any other host needs both, or the wall screen, which
    // needs neither.
    if (!loopback && !options.wallScreen) {
        if (!guard->login) {
            throw ServeError("beyond loopback (" + endpoint.host +
                             ") the page needs a login: --users FILE (ktw5093-db serve-user "
                             "makes one), or --wall-screen for a read-only page without one");
        }
        if (!tls) {
            throw ServeError("beyond loopback (" + endpoint.host +
                             ") a login needs TLS, or its password crosses the network in the "
                             "clear: --certificate FILE --key FILE");
        }
    }
    // The wall screen wins over a users file: the file is still loaded above, and a bad one still
    // stops the start, but no login is asked for.
    if (options.wallScreen) {
        guard->login = false;
    }

    std::unique_ptr<httplib::Server> server;
    if (tls) {
        // The constructor does not throw for files it cannot load; is_valid tells, and asking here
        // makes it an error at start.
        auto secure =
            std::make_unique<httplib::SSLServer>(options.certificate.c_str(), options.key.c_str());
        if (!secure->is_valid()) {
            throw ServeError("cannot use the certificate " + options.certificate + " and key " +
                             options.key);
        }
        server = std::move(secure);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };

    WatchSettings watch;
    watch.conninfo = options.conninfo;
    watch.timeZone = options.timeZone.empty() ? DefaultTimeZone() : options.timeZone;
    watch.read.quietAfter = options.quietAfter;
    watch.read.lastModules = options.lastModules;
    auto watcher = std::make_shared<Watcher>(watch);
    auto pool = std::make_shared<ConnectionPool>(options.conninfo, watch.timeZone);
    auto livePages = std::make_shared<std::atomic<int>>(0);
    auto stopping = std::make_shared<std::atomic<bool>>(false);

    // Every answer: the policy, no sniffing, no caching of figures that move, timing for the
    // bench.
    server->set_pre_routing_handler(
        [guard](const httplib::Request& request, httplib::Response& response) {
            // This runs before routing, so a new route is behind the login without further work.
            // The paths listed here are what the login page needs, and stay open.
            const std::string& path = request.path;
            if (!guard->login || path == "/login" || path == "/app.css" || path == "/favicon.ico") {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const auto token = CookieValue(request, kCookie);
            if (token && guard->sessions.UserOf(*token)) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            // Only the page itself is redirected. A script's request would follow a redirect and
            // take the login page's HTML for its data, so the other paths get a plain 401.
            if (path == "/") {
                response.set_redirect("/login", 303);
            } else {
                response.status = 401;
                response.set_content("login needed", "text/plain; charset=utf-8");
            }
            return httplib::Server::HandlerResponse::Handled;
        });
    server->set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy", kPolicy);
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("X-Frame-Options", "DENY");
        // set_header adds a header and does not replace one, so without this test the event stream
        // would carry Cache-Control twice.
        if (!response.has_header("Cache-Control")) {
            response.set_header("Cache-Control", "no-store");
        }
    });

    server->Get("/", [](const httplib::Request&, httplib::Response& response) {
        Send(response, kIndexHtml, "text/html; charset=utf-8");
    });
    // The browser asks for it by itself; an answer without a body keeps its log clean.
    server->Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) {
        response.status = 204;
    });
    server->Get("/app.js", [](const httplib::Request&, httplib::Response& response) {
        Send(response, kAppJs, "text/javascript; charset=utf-8");
    });
    server->Get("/app.css", [](const httplib::Request&, httplib::Response& response) {
        Send(response, kAppCss, "text/css; charset=utf-8");
    });
    server->Get("/login", [guard](const httplib::Request& request, httplib::Response& response) {
        if (!guard->login) {
            response.set_redirect("/", 303);
            return;
        }
        Send(response, LoginPage(request.has_param("failed")), "text/html; charset=utf-8");
    });
    server->Post("/login", [guard](const httplib::Request& request, httplib::Response& response) {
        if (!guard->login) {
            response.set_redirect("/", 303);
            return;
        }
        const std::string name = request.get_param_value("user");
        const std::string password = request.get_param_value("password");
        // The lock covers the derivation alone. The pause after a failure comes once it is
        // released, so one wrong password does not hold up other logins for that second, though it
        // does hold its own worker.
        bool good = false;
        {
            std::lock_guard lock(guard->checking);
            good = guard->users.Check(name, password);
        }
        if (!good) {
            // The same pause and the same words whichever part was wrong.
            std::this_thread::sleep_for(kFailedLoginPause);
            response.set_redirect("/login?failed=1", 303);
            return;
        }
        // HttpOnly keeps the token from scripts, and SameSite=Strict keeps it off requests that
        // other sites start. Secure goes on only with TLS, because a browser may not keep or
        // return such a cookie over plain HTTP. No Max-Age is given: the server's own expiry ends
        // the session.
        response.set_header("Set-Cookie", std::string(kCookie) + "=" + guard->sessions.Open(name) +
                                              "; Path=/; HttpOnly; SameSite=Strict" +
                                              (guard->secure ? "; Secure" : ""));
        // A 303 makes the browser fetch the page with GET, so a reload does not send the password
        // again.
        response.set_redirect("/", 303);
    });
    server->Post("/logout", [guard](const httplib::Request& request, httplib::Response& response) {
        // The session is closed on the server as well, so the token stops working even where a
        // copy of the cookie remains.
        if (const auto token = CookieValue(request, kCookie)) {
            guard->sessions.Close(*token);
        }
        response.set_header("Set-Cookie", std::string(kCookie) +
                                              "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
        response.set_redirect(guard->login ? "/login" : "/", 303);
    });

    auto json = std::make_shared<JsonCache>();
    server->Get("/api/snapshot",
                [watcher, json](const httplib::Request&, httplib::Response& response) {
                    Send(response, *json->Of(watcher->Latest()), "application/json; charset=utf-8");
                });
    server->Get("/api/events", [watcher, json, livePages, stopping](const httplib::Request&,
                                                                    httplib::Response& response) {
        // fetch_add returns the count before this page: 47 takes the 48th and last place, while 48
        // is refused and gives its place back at once. An accepted page gives it back in the
        // release callback at the end of its stream.
        if (livePages->fetch_add(1) >= kMaxLivePages) {
            livePages->fetch_sub(1);
            response.status = 503;
            response.set_content("too many live pages", "text/plain; charset=utf-8");
            return;
        }
        // The version last sent to this page. It lives on the heap because the provider is called
        // again and again after this handler has returned.
        auto seen = std::make_shared<long>(-1);
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [watcher, json, seen, stopping](std::size_t, httplib::DataSink& sink) {
                if (*stopping) {
                    return false;
                }
                // A false from the sink means the connection is gone, and returning it ends the
                // stream.
                const auto write = [&sink](std::string_view text) {
                    return sink.write(text.data(), text.size());
                };
                // Tells the browser to reconnect after 2000 ms. No blank line follows, so it joins
                // the block written next; it is repeated until a first snapshot has been sent.
                if (*seen < 0 && !write("retry: 2000\n")) {
                    return false;
                }
                const auto snapshot = watcher->WaitNewer(*seen, kKeepAlive);
                if (*stopping) {
                    return false;
                }
                // The wait ran out without a newer version. A line that begins with ':' is a
                // comment in an event stream: the page ignores it, but the connection stays in
                // use.
                if (snapshot->version <= *seen) {
                    return write(": still here\n\n");
                }
                *seen = snapshot->version;
                // In pieces: the figures are not copied once more for each page.
                return write("event: snapshot\ndata: ") && write(*json->Of(snapshot)) &&
                       write("\n\n");
            },
            [livePages](bool) { livePages->fetch_sub(1); });
    });
    // Unlike the figures, this waits for the database on the request's own worker. A DatabaseError
    // becomes a 503 with its message as plain text.
    server->Get("/api/serial", [pool](const httplib::Request& request,
                                      httplib::Response& response) {
        const std::string serial = request.get_param_value("serial");
        try {
            const auto records =
                pool->With([&](database::Connection& c) { return ReadSerialHistory(c, serial); });
            Send(response, SerialJson(serial, records), "application/json; charset=utf-8");
        } catch (const database::DatabaseError& error) {
            response.status = 503;
            Send(response, std::string("the database: ") + error.what(),
                 "text/plain; charset=utf-8");
        }
    });
    server->Get("/csv/serial.csv", [pool](const httplib::Request& request,
                                          httplib::Response& response) {
        const std::string serial = request.get_param_value("serial");
        try {
            const auto records =
                pool->With([&](database::Connection& c) { return ReadSerialHistory(c, serial); });
            SendCsv(response, SerialTable(records), "serial.csv");
        } catch (const database::DatabaseError& error) {
            response.status = 503;
            Send(response, std::string("the database: ") + error.what(),
                 "text/plain; charset=utf-8");
        }
    });
    // The result owns the snapshot. The handlers below use figures()->figures within a single
    // expression, which keeps it alive to the end of the call; a reference stored from it would
    // outlive its owner.
    const auto figures = [watcher] { return watcher->Latest(); };
    server->Get("/csv/tiles.csv", [figures](const httplib::Request&, httplib::Response& response) {
        SendCsv(response, TilesTable(figures()->figures), "stations.csv");
    });
    server->Get(
        "/csv/yield.csv", [figures](const httplib::Request& request, httplib::Response& response) {
            SendCsv(response, YieldTable(figures()->figures, request.get_param_value("station")),
                    "yield-by-hour.csv");
        });
    server->Get(
        "/csv/pareto.csv", [figures](const httplib::Request& request, httplib::Response& response) {
            SendCsv(response, ParetoTable(figures()->figures, request.get_param_value("station")),
                    "failures-by-step.csv");
        });
    server->Get("/csv/capability.csv", [figures](const httplib::Request& request,
                                                 httplib::Response& response) {
        SendCsv(response, CapabilityTable(figures()->figures, request.get_param_value("station")),
                "capability.csv");
    });
    server->Get("/chart/yield.svg", [figures](const httplib::Request& request,
                                              httplib::Response& response) {
        SendSvg(response, YieldSvg(figures()->figures, request.get_param_value("station")));
    });
    server->Get("/chart/pareto.svg", [figures](const httplib::Request& request,
                                               httplib::Response& response) {
        SendSvg(response, ParetoSvg(figures()->figures, request.get_param_value("station")));
    });
    server->Get("/chart/channel.svg", [figures](const httplib::Request& request,
                                                httplib::Response& response) {
        // from_chars leaves the value alone when it finds no number, so a missing or unreadable
        // channel stays -1. It stops at the first other character: "12x" gives 12.
        int channel = -1;
        const std::string text = request.get_param_value("channel");
        std::from_chars(text.data(), text.data() + text.size(), channel);
        SendSvg(response, ChannelSvg(figures()->figures, request.get_param_value("station"),
                                     channel, request.get_param_value("kind")));
    });

    // Binding comes before the message and ready, so a port in use is thrown as a ServeError and
    // port 0 is shown as the port the system picked.
    int port = endpoint.port;
    if (port == 0) {
        port = server->bind_to_any_port(endpoint.host);
        if (port < 0) {
            throw ServeError("cannot listen on " + endpoint.host);
        }
    } else if (!server->bind_to_port(endpoint.host, port)) {
        throw ServeError("cannot listen on " + options.listen + " (in use, or not this host's)");
    }
    const std::string scheme = tls ? "https" : "http";
    // An IPv6 host needs brackets in a URL, or its colons run into the port's: "::1" becomes
    // "[::1]".
    const std::string shown =
        endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    out << "serving the line view on " << scheme << "://" << shown << ":" << port << "/ ("
        << database::ConninfoSummary(options.conninfo) << ", time zone " << watch.timeZone << ")\n";
    if (options.wallScreen) {
        out << "WALL SCREEN: the page is served read-only WITHOUT A LOGIN to everyone who reaches "
            << shown << ":" << port << "\n";
    } else if (guard->login) {
        out << "login needed: " << guard->users.Count() << " users in " << options.users << "\n";
    } else {
        // Other hosts without a login were refused above, so this branch means loopback.
        out << "no login: loopback only\n";
    }
    // Without the flush these lines could sit in the buffer for as long as the server runs.
    out.flush();
    // The stop function holds this plain pointer to a server that Serve owns, so it must not be
    // called after Serve has returned.
    httplib::Server* raw = server.get();
    // ready runs on this thread before requests are accepted, so it must return for serving to
    // begin. The stop function sets the flag first: a live page coming back from its wait then
    // finds it set and ends its stream, which frees its worker for the server to finish.
    ready([raw, watcher, stopping] {
        *stopping = true;
        watcher->Stop();
        raw->stop();
    });
    server->listen_after_bind();
    *stopping = true;
    // Covers a listen that ended without the stop function. After a normal stop this is the second
    // call, so Stop has to bear being repeated.
    watcher->Stop();
}

} // namespace rtu::lineview
